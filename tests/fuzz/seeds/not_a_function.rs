pub struct S<T>(T);
