#!/usr/bin/env bash
# The sanitizer runs of the test command: AddressSanitizer with
# UndefinedBehaviorSanitizer over every test, ThreadSanitizer over the
# listener, the server module, the pool and the end-to-end tests. A report
# fails its test: ASan and UBSan end the program at once, TSan at its end
# (exit code 66); the only suppressions are the reasoned ones in sanitizers/.
# Prints each run's time and test count.
#
#   scripts/test-sanitizers.sh            # both
#   scripts/test-sanitizers.sh asan|tsan  # one
#   scripts/test-sanitizers.sh --tests-of build/ci asan tsan
#
# With --tests-of, the asan run also fails if a test that the ctest of that
# (built) folder knows is not among its own: a build option that leaves
# tests out of the asan preset would otherwise go unseen.
#
# Run by scripts/test.sh, which has installed the packages and started the
# Firebird server (VORN_TEST_FB_SERVER) for the remote-mode tests.
set -euo pipefail
cd "$(dirname "$0")/.."

tests_of=
if [ "${1:-}" = --tests-of ]; then
  tests_of="$2"
  shift 2
fi
runs=("$@")
[ "${#runs[@]}" -gt 0 ] || runs=(asan tsan)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# The tests of the tsan run, by their ctest labels, in two passes. The
# programs of the first load no Firebird library: there the lock-order
# checker runs too. Those of the second load the Firebird engine, whose
# latches exceed what the checker can follow (see
# sanitizers/default_options.cpp): there it stays off.
tsan_own_locks='^(vorn_http|vorn_protocol_deflate|vorn_protocol_server)$'
tsan_engine='^(vorn_pool|e2e)$'
tsan_targets=(vorn_http_tests vorn_protocol_deflate_tests vorn_protocol_server_tests vorn_pool_tests vorn_e2e_tests vorn-call)

# check_pass RUN NAME [ENV=VALUE...] -- CTEST_OPTION...: one ctest pass over
# build/RUN, its log in build/RUN/NAME.log; fails on a failed test or on any
# sanitizer report.
check_pass() {
  local run="$1" name="$2"
  shift 2
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  local build="build/$run" log="build/$run/$name.log" status=0 start end
  start=$(date +%s)
  env "${envs[@]}" ctest --test-dir "$build" "$@" --output-on-failure -j 2 --timeout 1500 \
    >"$log" 2>&1 || status=$?
  end=$(date +%s)
  local summary reports
  summary=$(grep -E '^[0-9]+% tests passed|tests failed out of' "$log" || true)
  reports=$(grep -cE '^(==[0-9]+==ERROR: |WARNING: ThreadSanitizer:|SUMMARY: (Address|Undefined|Leak|Thread)Sanitizer)|runtime error: ' \
    "$log" || true)
  echo "test-sanitizers.sh: $name: tests $((end - start)) s, $summary, sanitizer reports: $reports"
  if [ "$status" -ne 0 ] || [ "$reports" -ne 0 ]; then
    grep -B2 -A40 -E '==ERROR: |WARNING: ThreadSanitizer:|runtime error: |\*\*\*Failed|\*\*\*Exception|Timeout' \
      "$log" | head -400 >&2 || true
    echo "test-sanitizers.sh: $name failed (whole log: $log)" >&2
    exit 1
  fi
}

# test_names BUILD: the names of the tests ctest knows in BUILD, sorted.
test_names() {
  ctest --test-dir "$1" -N | awk '/^ *Test +#[0-9]+:/ {print $3}' | sort
}

# check_same_tests BUILD: fails unless build/asan has every test of BUILD.
check_same_tests() {
  local theirs ours missing
  theirs=$(test_names "$1")
  ours=$(test_names build/asan)
  if [ -z "$theirs" ]; then
    echo "test-sanitizers.sh: asan: ctest knows no tests in $1 to compare with" >&2
    exit 1
  fi
  missing=$(comm -23 <(echo "$theirs") <(echo "$ours"))
  if [ -n "$missing" ]; then
    echo "test-sanitizers.sh: asan: these tests of $1 are not in the asan run:" >&2
    echo "$missing" >&2
    exit 1
  fi
  echo "test-sanitizers.sh: asan: has all $(echo "$theirs" | wc -l) tests of $1"
}

for run in "${runs[@]}"; do
  build="build/$run"
  start=$(date +%s)
  cmake --preset "$run" "${launcher[@]}" >/dev/null
  case "$run" in
    asan)
      cmake --build "$build" -j "$(nproc)"
      echo "test-sanitizers.sh: asan: build $(($(date +%s) - start)) s"
      [ -z "$tests_of" ] || check_same_tests "$tests_of"
      check_pass asan asan --
      ;;
    tsan)
      cmake --build "$build" -j "$(nproc)" --target "${tsan_targets[@]}"
      echo "test-sanitizers.sh: tsan: build $(($(date +%s) - start)) s"
      # TSAN_OPTIONS adds to the programs' own options, suppressions kept.
      check_pass tsan tsan-own-locks TSAN_OPTIONS=detect_deadlocks=1 -- -L "$tsan_own_locks"
      check_pass tsan tsan-engine -- -L "$tsan_engine"
      ;;
    *)
      echo "test-sanitizers.sh: unknown run '$run' (asan or tsan)" >&2
      exit 2
      ;;
  esac
done
