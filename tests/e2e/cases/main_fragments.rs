//@ mode: run
//@ stdout: lifetimes: hi hi 1 3 7
//@ stdout: self: 4 5 5
//@ stdout: paths: 2 false 3 [1, 2] 9
//@ stdout: literals: 6 1 3
//@ stdout: types: 7 (8, 8) [9, 9] 10 11
//@ stdout: expressions: 3 ab
//@ stdout: visibility and names: 12 13 14
//@ stdout: patterns: 15
//@ stdout: blocks and meta: 18 19 20
//@ stdout: arguments: 21 22 23 24 25 26
//@ editions: 2021 2024

// Functions that `macro_rules!` writes, each fragment kind in each place it
// can stand in a signature or an attribute. rustc hands most fragments over
// in an invisible group around their tokens (a lifetime, unlike an
// identifier, is one too); the signature must read through each one and the
// function come out as the macro wrote it.

use std::borrow::Cow;
use std::fmt::Debug;

macro_rules! lifetimes {
    ($l:lifetime, $m:lifetime) => {
        #[vornic_rt::main]
        async fn generics<$l, $m: $l, T: Debug + $l>(x: &$l str, _t: &$m T) -> &$l str where $m: $l, T: $m {
            x
        }

        #[vornic_rt::main]
        async fn references<$l>(x: &$l mut String, y: Cow<$l, str>) -> &$l str {
            x.push_str(&y);
            x
        }

        #[vornic_rt::main]
        async fn higher_ranked(f: for<$l> fn(&$l u8) -> &$l u8, g: &dyn for<$m> Fn(&$m u8) -> u8) -> u8
        where
            for<$l> &$l u8: Copy,
        {
            g(f(&1))
        }

        #[vornic_rt::main]
        async fn objects<$l>(x: Box<dyn Debug + $l>, y: &(dyn Debug + $l)) -> impl std::fmt::Display + use<$l> {
            format!("{:?} {:?}", x, y).len()
        }

        #[vornic_rt::main]
        async fn bounds<$l, F: Fn(&$l u8) -> u8 + $l>(f: F, x: &$l u8) -> u8 {
            f(x) + 6
        }
    };
}
lifetimes!('a, 'b);

struct Counter(u8);

macro_rules! self_forms {
    ($l:lifetime) => {
        impl Counter {
            #[vornic_rt::main]
            async fn get<$l>(&$l self) -> u8 {
                self.0
            }
            #[vornic_rt::main]
            async fn bump<$l>(&$l mut self) -> &$l u8 {
                self.0 += 1;
                &self.0
            }
        }
    };
}
self_forms!('s);

macro_rules! paths {
    ($p:path, $q:path, $doc:path, $allow:path, $inline:path, $cmp:path) => {
        #[vornic_rt::main]
        #[$allow(unused_variables)]
        #[$doc = " A function whose attributes name their paths through fragments."]
        #[$inline]
        async fn path_types<T: $q>(x: $p, unused: T) -> $p {
            x + 1
        }

        #[vornic_rt::main]
        async fn path_bounds<T>(x: T) -> <T as $cmp>::Output
        where
            T: $cmp,
        {
            !x
        }

        #[vornic_rt::main]
        async fn path_objects(x: &dyn $q, y: impl $q + Clone) -> (usize, usize) {
            let _ = y.clone();
            (format!("{:?}", x).len(), 3)
        }

        #[vornic_rt::main]
        async fn path_generic(x: $p) -> Vec<$p> {
            vec![x - 1, x]
        }
    };
}
paths!(u8, Debug, doc, allow, inline, std::ops::Not);

macro_rules! literals {
    ($rust:literal, $c:literal, $n:literal, $doc:literal, $s:literal) => {
        #[vornic_rt::main]
        #[doc = $doc]
        pub async extern $rust fn with_abi(x: [u8; $n], y: Const<$n>) -> u8 {
            x[0] + y.get()
        }

        #[vornic_rt::main]
        async fn negative(x: Signed<-$n>) -> i32 {
            -x.get() - 2
        }

        #[vornic_rt::main]
        async unsafe extern $c fn unsafe_abi() -> u8 {
            $s.len() as u8
        }
    };
}
pub struct Const<const N: usize>;
impl<const N: usize> Const<N> {
    fn get(&self) -> u8 {
        N as u8
    }
}
struct Signed<const N: i32>;
impl<const N: i32> Signed<N> {
    fn get(&self) -> i32 {
        N
    }
}
literals!("Rust", "C", 3, " A doc string from a literal fragment.", "abc");

macro_rules! types {
    ($t:ty, $u:ty, $n:ty) => {
        #[vornic_rt::main]
        async fn plain(x: $t, _y: &$t, _z: &mut $t) -> $t {
            x
        }

        #[vornic_rt::main]
        async fn tuples(x: ($t, $t), y: [$t; 2], z: &[$t]) -> (($t, $t), [$t; 2], usize) {
            (x, y, z.len())
        }

        #[vornic_rt::main]
        async fn assoc<I>(it: I) -> <I as Iterator>::Item
        where
            I: Iterator<Item = $t>,
            $t: Copy,
        {
            it.last().unwrap()
        }

        #[vornic_rt::main]
        async fn fn_types(f: fn($t) -> $t, g: impl Fn($t) -> $u) -> $u {
            g(f(5))
        }

        #[vornic_rt::main]
        async fn unit_types(x: $u) -> Result<$u, $n> {
            Ok(x)
        }
    };
}
types!(u8, u32, std::convert::Infallible);

macro_rules! expressions {
    ($e:expr, $d:expr, $s:expr) => {
        #[vornic_rt::main]
        #[doc = $d]
        async fn lengths(x: [u8; $e]) -> usize {
            x.len()
        }

        #[vornic_rt::main]
        async fn braced(_x: Const<{ $e + 1 }>) -> String {
            String::from($s)
        }
    };
}
expressions!(1 + 2, concat!(" Docs", " from an expression."), "ab");

macro_rules! visibility_and_names {
    ($vis:vis, $name:ident, $arg:ident, $ty:ident) => {
        mod inner {
            #[vornic_rt::main]
            $vis async fn $name<$ty: Into<u8>>($arg: $ty) -> u8 {
                $arg.into()
            }
        }
    };
}
visibility_and_names!(pub(crate), restricted, value, V);
mod public {
    macro_rules! public {
        ($vis:vis) => {
            #[vornic_rt::main]
            $vis async fn visible() -> u8 {
                13
            }
        };
    }
    public!(pub);
}
macro_rules! private {
    ($vis:vis $name:ident) => {
        #[vornic_rt::main]
        $vis async fn $name() -> u8 {
            14
        }
    };
}
private!(private);

macro_rules! patterns {
    ($p:pat, $q:pat_param, $r:pat, $sum:expr) => {
        #[vornic_rt::main]
        async fn destructure($p: (u8, u8), $q: u8, $r: &u8) -> u8 {
            $sum
        }
    };
}
patterns!((a, b), mut c, d, a + b + { c += 0; c } + *d);

macro_rules! blocks_and_meta {
    ($m:meta, $inner:meta, $b:block, $t:ty) => {
        #[vornic_rt::main]
        #[$m]
        async fn with_block() -> $t $b

        #[vornic_rt::main]
        async fn with_inner_meta() -> $t {
            #![$inner]
            let unused = 19;
            unused
        }

        #[vornic_rt::main]
        #[$m]
        async fn with_blocks(x: [u8; if true $b else { 0 }]) -> usize {
            x.len() + 2
        }
    };
}
blocks_and_meta!(allow(dead_code), allow(unused_variables), { let n = 18; n }, u8);

macro_rules! arguments {
    ($lit:literal, $expr:expr, $key:ident, $path:path) => {
        #[vornic_rt::main(system = $lit)]
        async fn from_literal() -> u8 {
            21
        }

        #[vornic_rt::main(system = $expr)]
        async fn from_expression() -> u8 {
            22
        }

        #[vornic_rt::main($key = $lit)]
        async fn from_key() -> u8 {
            23
        }

        #[vornic_rt::main($path = $expr)]
        async fn from_path_key() -> u8 {
            24
        }
    };
}
arguments!("vornic_rt::System", "::vornic_rt::System", system, system);

// The whole argument list as `$m:meta` fragments.
macro_rules! meta_arguments {
    ($m:meta, $n:meta) => {
        #[vornic_rt::main($m)]
        async fn from_meta() -> u8 {
            25
        }

        #[vornic_rt::main($m, $n,)]
        async fn from_metas() -> u8 {
            26
        }
    };
}
meta_arguments!(system = "vornic_rt::System", SYSTEM = r"::vornic_rt::System");

fn main() {
    let mut s = String::from("h");
    let c = Counter(4);
    let mut d = Counter(4);
    let bumped = *d.bump();
    println!(
        "lifetimes: {} {} {} {} {}",
        generics("hi", &0),
        references(&mut s, Cow::Borrowed("i")),
        higher_ranked(|x| x, &|x| *x),
        objects(Box::new(1), &2),
        bounds(|x| *x, &1),
    );
    println!("self: {} {} {}", c.get(), bumped, d.get());
    println!(
        "paths: {} {} {} {:?} {}",
        path_types(1, 0),
        path_bounds(true),
        path_objects(&1, 2).1,
        path_generic(2),
        path_types(8, "x"),
    );
    println!(
        "literals: {} {} {}",
        with_abi([3, 0, 0], Const::<3>),
        negative(Signed::<-3>),
        unsafe { unsafe_abi() },
    );
    println!(
        "types: {} {:?} {:?} {} {}",
        plain(7, &0, &mut 0),
        tuples((8, 8), [9, 9], &[1]).0,
        tuples((8, 8), [9, 9], &[1]).1,
        assoc([1u8, 10].into_iter()),
        fn_types(|x| x + 1, |x| u32::from(x) + 5) as u8 + unit_types(0).unwrap() as u8,
    );
    println!("expressions: {} {}", lengths([0; 3]), braced(Const::<4>));
    println!("visibility and names: {} {} {}", inner::restricted(12u8), public::visible(), private());
    println!("patterns: {}", destructure((1, 2), 3, &9));
    println!("blocks and meta: {} {} {}", with_block(), with_inner_meta(), with_blocks([0; 18]));
    println!(
        "arguments: {} {} {} {} {} {}",
        from_literal(),
        from_expression(),
        from_key(),
        from_path_key(),
        from_meta(),
        from_metas(),
    );
}
