# The test run's tally, read from each runner's own report. Sourced by scripts/test.

passed=0
failed=0
skipped=0
failures=()
skips=()
count() { passed=$((passed + ${1:-0})); failed=$((failed + ${2:-0})); skipped=$((skipped + ${3:-0})); }
# Remembers the name of a failed or cancelled test for the summary.
failed_name() { [[ -n $2 ]] && failures+=("$1: $2"); }
# Remembers the name of a skipped test (or suite) for the summary.
skipped_name() { [[ -n $2 ]] && skips+=("$1: $2"); }

# Node's test runner (TAP): "# pass N" / "# fail N"; a skipped test or suite is an "ok" line with the
# directive "# SKIP [reason]" (a skipped suite's own tests are not listed, so it counts as one).
count_tap() {
  local log=$1 status=$2 p f s
  p=$(grep -E '^# pass [0-9]+' "$log" | tail -1 | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "$log" | tail -1 | awk '{print $3}')
  s=$(grep -cE '^ *ok [0-9]+ - .* # [Ss][Kk][Ii][Pp]\b' "$log")
  if [[ -z $p && -z $f ]]; then p=0; f=1; fi
  if [[ $status -ne 0 && ${f:-0} -eq 0 ]]; then f=1; fi
  count "${p:-0}" "${f:-0}" "${s:-0}"
  # Failed and cancelled tests alike are "not ok"; skip the file-level wrappers' YAML.
  while IFS= read -r name; do failed_name "$3" "$name"; done < <(sed -nE 's/^ *not ok [0-9]+ - (.*)$/\1/p' "$log")
  while IFS= read -r name; do skipped_name "$3" "$name"; done < <(
    sed -nE 's/^ *ok [0-9]+ - (.*) # [Ss][Kk][Ii][Pp]( (.*))?$/\1 (\3)/p' "$log" | sed 's/ ()$//')
}

# A check over the tree: passes as one test, or fails as one test per file it names.
# run_check NAME LOG SED-SCRIPT COMMAND...: SED-SCRIPT picks the names of the offending files from LOG.
run_check() {
  local name=$1 log=$2 pick=$3 files=()
  shift 3
  if "$@" >"$log" 2>&1; then count 1 0; return; fi
  mapfile -t files < <(sed -nE "$pick" "$log" | sort -u)
  if ((${#files[@]} == 0)); then files=("(see $log)"); fi
  count 0 "${#files[@]}"
  for file in "${files[@]}"; do failed_name "$name" "$file"; done
  echo "$name: ${#files[@]} file(s) failed the check: ${files[*]}"
}

# CTest's log: the totals line, then the names under "did not run" (skipped or disabled tests, which
# are in the total) and under "FAILED".
count_ctest() {
  local log=$1 status=$2 total bad not_run=()
  total=$(grep -Eo 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | awk '{print $NF}')
  bad=$(grep -Eo '[0-9]+ tests failed out of' "$log" | awk '{print $1}')
  # Skipped and disabled tests are in the total and listed under "did not run".
  mapfile -t not_run < <(sed -n '/The following tests did not run:/,/^$/p' "$log" | sed -nE 's/^[[:space:]]+[0-9]+ - (.*) \((Skipped|Disabled)\)$/\1/p')
  if [[ -n $total ]]; then count $((total - bad - ${#not_run[@]})) "$bad" "${#not_run[@]}"; else count 0 1; fi
  for name in "${not_run[@]}"; do skipped_name ctest "$name"; done
  while IFS= read -r name; do failed_name ctest "$name"; done < <(sed -n '/The following tests FAILED:/,$p' "$log" | sed -nE 's/^[[:space:]]+[0-9]+ - (.*)$/\1/p')
  [[ $status -ne 0 && ${bad:-0} -eq 0 ]] && count 0 1
}

# Vitest's JSON report.
count_vitest() {
  local json=$1 status=$2 p f s
  if [[ -f $json ]]; then
    read -r p f s < <(node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests, r.numFailedTests + (r.numFailedTestSuites||0), r.numPendingTests + r.numTodoTests)' "$json")
    count "$p" "$f" "$s"
    [[ $status -ne 0 && $f -eq 0 ]] && count 0 1
    while IFS= read -r name; do failed_name vitest "$name"; done < <(node -e '
      const r = require(process.argv[1]);
      for (const file of r.testResults) {
        const bad = file.assertionResults.filter((a) => a.status === "failed");
        for (const a of bad) console.log(`${file.name.replace(process.cwd() + "/", "")} > ${a.fullName}`);
        if (file.status === "failed" && bad.length === 0) console.log(`${file.name.replace(process.cwd() + "/", "")} (did not run: ${String(file.message).split("\n")[0]})`);
      }' "$json")
    while IFS= read -r name; do skipped_name vitest "$name"; done < <(node -e '
      const r = require(process.argv[1]);
      for (const file of r.testResults)
        for (const a of file.assertionResults)
          if (["skipped", "pending", "todo"].includes(a.status)) console.log(`${file.name.replace(process.cwd() + "/", "")} > ${a.fullName}`);
      ' "$json")
  else
    count 0 1
  fi
}

# The names of the skipped and the failed tests, then the closing line.
summary() {
  if ((${#skips[@]})); then
    echo "skipped:"
    printf '  %s\n' "${skips[@]}"
  fi
  if ((${#failures[@]})); then
    echo "failed or cancelled:"
    printf '  %s\n' "${failures[@]}"
  fi
  [[ $failed -gt 0 ]] && echo "logs: ${LOGS:-}"
  echo "$passed passed, $failed failed, $skipped skipped"
}
