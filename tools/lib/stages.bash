# Stages of a long command, run in the foreground or in the background, each with its output in a
# log of its own and its wall time kept; sourced by tools/test.
#   stages_begin LOG_FOLDER
#   stage NAME COMMAND...          runs in the foreground; its log is printed when it ends
#   stage_background NAME COMMAND...   starts; stage_wait NAME waits for it and prints its log
#   stages_end                     waits for what still runs, prints the table of wall times, and
#                                  returns non-zero when a stage failed
# A stage whose command fails is reported at once; the stages that do not depend on it go on.

stages_begin() {
  stages_log_folder=$1
  mkdir -p "$stages_log_folder"
  rm -f "$stages_log_folder"/*.log "$stages_log_folder"/*.end
  stages_origin=$(date +%s.%N)
  stages_failed=()
  stages_table=()
  declare -gA stages_pid=() stages_started=()
}

stages_now() { awk -v now="$(date +%s.%N)" -v origin="$stages_origin" 'BEGIN { printf "%.0f", now - origin }'; }

stages_report() {  # NAME STATUS STARTED [ENDED]
  local name=$1 status=$2 started=$3 ended=${4:-$(stages_now)}
  echo
  echo "== $name ($(stages_clock "$started") to $(stages_clock "$ended"), $((ended - started)) s): $([[ $status == 0 ]] && echo passed || echo "FAILED ($status)")"
  cat "$stages_log_folder/$name.log"
  stages_table+=("$(printf '%-22s %7s %7s %6s s  %s' "$name" "$(stages_clock "$started")" "$(stages_clock "$ended")" \
                    "$((ended - started))" "$([[ $status == 0 ]] && echo passed || echo FAILED)")")
  [[ $status == 0 ]] || stages_failed+=("$name")
}

stages_clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

stage() {
  local name=$1 started status=0
  shift
  started=$(stages_now)
  echo "== $name: started at $(stages_clock "$started")"
  ("$@") >"$stages_log_folder/$name.log" 2>&1 </dev/null || status=$?
  stages_report "$name" "$status" "$started"
  return "$status"
}

stage_background() {
  local name=$1
  shift
  stages_started[$name]=$(stages_now)
  echo "== $name: started at $(stages_clock "${stages_started[$name]}") (in the background)"
  (
    status=0
    ("$@") >"$stages_log_folder/$name.log" 2>&1 </dev/null || status=$?
    stages_now >"$stages_log_folder/$name.end"
    exit "$status"
  ) &
  stages_pid[$name]=$!
}

stage_wait() {
  local name=$1 status=0
  [[ -n "${stages_pid[$name]:-}" ]] || return 0
  wait "${stages_pid[$name]}" || status=$?
  unset "stages_pid[$name]"
  stages_report "$name" "$status" "${stages_started[$name]}" "$(cat "$stages_log_folder/$name.end" 2>/dev/null)"
  return "$status"
}

stages_end() {
  local name
  for name in "${!stages_pid[@]}"; do stage_wait "$name" || true; done
  echo
  echo "== wall time of each stage (start, end, length; minutes:seconds from the command's start)"
  printf '%s\n' "${stages_table[@]}" | tee "$stages_log_folder/stages.txt"
  echo "total: $(stages_clock "$(stages_now)")" | tee -a "$stages_log_folder/stages.txt"
  if ((${#stages_failed[@]})); then
    echo "FAILED: ${stages_failed[*]}" | tee -a "$stages_log_folder/stages.txt"
    return 1
  fi
}
