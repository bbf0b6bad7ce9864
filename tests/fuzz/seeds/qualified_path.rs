async fn arbitrary(u: &mut arbitrary::Unstructured<'a>) -> arbitrary::Result<Date<Tz>> {
    let date = NaiveDate::arbitrary(u)?;
    let offset = <Tz as TimeZone>::Offset::arbitrary(u)?;
    Ok(Date::from_utc(date, offset))
}
