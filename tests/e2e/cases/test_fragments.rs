//@ mode: test
//@ passed: generated::test_from_a_path
//@ passed: generated::test_from_a_meta
//@ passed: generated::test_from_an_inner_meta
//@ passed: generated::panics - should panic
//@ ignored: generated::ignored
//@ passed: generated::with_fragments
//@ passed: generated::system_from_a_meta
//@ editions: 2018 2021 2024

// Test functions that `macro_rules!` writes, their attributes given as
// fragments: a `test` attribute named by a `$p:path` or a `$m:meta` counts as
// the function's own (no second one is added, so each test runs once), and
// the others are kept. Its arguments may come as a `$m:meta` fragment too.

macro_rules! tests {
    (
        $test:path, $meta:meta, $panics:meta, $ignore:meta, $allow:path, $doc:path, $t:ty, $e:expr,
        $system:meta
    ) => {
        #[vornic_rt::test]
        #[$test]
        async fn test_from_a_path() {
            assert_eq!(async { 1 }.await, 1);
        }

        #[vornic_rt::test]
        #[$meta]
        async fn test_from_a_meta() {}

        #[vornic_rt::test]
        async fn test_from_an_inner_meta() {
            #![$meta]
        }

        #[vornic_rt::test]
        #[$panics]
        async fn panics() {
            panic!("expected");
        }

        #[vornic_rt::test]
        #[$ignore]
        async fn ignored() {}

        #[vornic_rt::test]
        #[$allow(unused_variables)]
        #[$doc = " A test whose attributes name their paths through fragments."]
        async fn with_fragments() -> Result<(), $t> {
            let unused = 1;
            let x: $t = $e.into();
            assert_eq!(x.len(), 2);
            Ok(())
        }

        #[vornic_rt::test($system)]
        async fn system_from_a_meta() {
            assert_eq!(async { 3 }.await, 3);
        }
    };
}

mod generated {
    tests!(
        test,
        test,
        should_panic(expected = "expected"),
        ignore,
        allow,
        doc,
        String,
        "ok",
        system = "vornic_rt::System"
    );
}
