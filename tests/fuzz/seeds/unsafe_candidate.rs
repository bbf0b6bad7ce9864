#[inline(always)]
async unsafe fn candidate(
    &self,
    haystack: &[u8],
    at: usize,
    prev0: &mut __m256i,
) -> __m256i {
    debug_assert!(haystack[at..].len() >= 16);

    let chunk = _mm256_broadcastsi128_si256(loadu128(haystack, at));
    let (res0, res1) = members2m256(chunk, self.mask1, self.mask2);
    let res0prev0 = _mm256_alignr_epi8(res0, *prev0, 15);
    *prev0 = res0;
    res0prev0
}
