# skip_test <name> <reason>: reports a skip the way GoogleTest does, so the test command's skip
# report names the test and the reason, and exits with the code CTest counts as skipped (77).
skip_test() {
  printf '[ RUN      ] %s\n%s:0: Skipped\n%s\n[  SKIPPED ] %s (0 ms)\n' "$1" "$1" "$2" "$1"
  exit 77
}
