#!/usr/bin/env bash
# Runs every bundled plant configuration and microbial workbook with two
# builds and compares what they write: the snapshots (h5dump text), the
# microbial results workbooks (cell by cell) and every other result file
# (histories, exudate tables, flux logs) line by line.
#
#   scripts/compare_bundled_runs.sh run BIN_DIR OUT_DIR   # BIN_DIR holds sylvara and run_microbial
#   scripts/compare_bundled_runs.sh compare OUT_A OUT_B
#
# Run from the repository root; BIN_DIR also holds morvex/config/.env, as build/bin does. Runs go into the repository's own result
# folders and are moved to OUT_DIR afterwards, so two runs never mix.
set -euo pipefail

CONFIGS=(simulation_config simulation_config_maize simulation_config_tomato simulation_config_olive_tree
         simulation_config_stress simulation_config_microbiota simulation_config_olive_tree_microbiota)
# workbook, duration [h], step [h], pH flag
WORKBOOKS=("e_coli_glucose_batch.xlsx 30 0.1 -" "e_coli_glucose_batch_ph.xlsx 30 0.1 ph"
           "e_coli_catabolite_switch_batch.xlsx 30 0.1 -" "rhizosphere_community.xlsx 48 0.5 -"
           "e_coli_core_ko_screen.xlsx 30 0.1 -" "batch/e_coli_glucose_trial/glucose_2mM.xlsx 30 0.1 -"
           "batch/e_coli_glucose_trial/glucose_4mM.xlsx 30 0.1 -")

results_dir_of() {  # the results folder a configuration names, its {cultivar} filled in
    local file=$1 cultivar dir
    cultivar=$(sed -n 's/^ *cultivar: *\([^ #]*\).*/\1/p' "$file" | head -1)
    dir=$(sed -n 's/^ *results_dir: *\([^ #]*\).*/\1/p' "$file" | head -1)
    echo "${dir//\{cultivar\}/$cultivar}"
}

# Flux logs are named after the second they were started in: drop the stamp,
# so that the two runs' logs pair up.
untimed() {
    local d='[0-9]'
    find "$1" -type f -name "$d$d$d$d$d$d$d${d}_$d$d$d$d$d${d}_*" -print0 |
        while IFS= read -r -d '' file; do
            local base=${file##*/}
            mv "$file" "${file%/*}/untimed_${base#????????_??????_}"
        done
}

run() {
    local bin=$1 out=$2
    mkdir -p "$out"
    for name in "${CONFIGS[@]}"; do
        local config=data/Zazed_Ezez/$name.yaml dir
        dir=data/Zazed_Ezez/$(results_dir_of "$config")
        rm -rf "$dir" Results/morvex
        echo "== $name"
        "$bin/sylvara" "$config" > "$out/$name.console.txt" 2>&1 || echo "   (exit $?)"
        mkdir -p "$out/$name"
        [ -d "$dir" ] && mv "$dir" "$out/$name/plant"
        [ -d Results/morvex ] && mv Results/morvex "$out/$name/morvex"
    done
    untimed "$out"
    mkdir -p "$out/microbial"
    for entry in "${WORKBOOKS[@]}"; do
        read -r workbook duration step ph <<< "$entry"
        local stem=${workbook//\//_}
        echo "== $workbook"
        rm -rf Results/morvex
        "$bin/run_microbial" "$workbook" "$out/microbial/${stem%.xlsx}_results.xlsx" "$duration" "$step" \
            $([ "$ph" = ph ] && echo ph) > "$out/microbial/$stem.console.txt" 2>&1 || echo "   (exit $?)"
        rm -rf Results/morvex
    done
}

untimed_columns() {
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) skip[i] = ($i == "timestamp" || $i == "time optimization") }
             { line = ""; for (i = 1; i <= NF; i++) if (!skip[i]) line = line $i ","; print line }' "$1"
}

compare() {
    local a=$1 b=$2 differ=0
    while IFS= read -r -d '' file; do
        local rel=${file#"$a"/} other="$b/${file#"$a"/}"
        case $rel in *.console.txt) continue ;; esac   # wall times
        if [ ! -e "$other" ]; then echo "only in $a: $rel"; differ=1; continue; fi
        case $rel in
            *.pkl|*.h5)
                if ! diff -q <(h5dump "$file" | tail -n +2) <(h5dump "$other" | tail -n +2) > /dev/null; then
                    echo "snapshot differs: $rel"; differ=1
                fi ;;
            *.xlsx)
                if ! /usr/bin/python3 - "$file" "$other" <<'PY'
import sys, openpyxl
a, b = (openpyxl.load_workbook(p, read_only=True, data_only=True) for p in sys.argv[1:3])
bad = 0
if a.sheetnames != b.sheetnames:
    print("   sheets:", a.sheetnames, "vs", b.sheetnames); sys.exit(1)
for name in a.sheetnames:
    ra, rb = list(a[name].iter_rows(values_only=True)), list(b[name].iter_rows(values_only=True))
    if len(ra) != len(rb):
        print(f"   sheet {name}: {len(ra)} rows vs {len(rb)}"); bad = 1; continue
    for i, (x, y) in enumerate(zip(ra, rb)):
        if x != y:
            print(f"   sheet {name} row {i + 1}: {x[:6]} vs {y[:6]}"); bad = 1; break
sys.exit(bad)
PY
                then echo "workbook differs: $rel"; differ=1; fi ;;
            */untimed_*.csv)   # less the wall-clock columns: when a row was written, how long its solve took
                if ! cmp -s <(untimed_columns "$file") <(untimed_columns "$other"); then
                    echo "flux log differs: $rel"; differ=1
                fi ;;
            *)
                if ! cmp -s "$file" "$other"; then echo "file differs: $rel"; differ=1; fi ;;
        esac
    done < <(find "$a" -type f -print0 | sort -z)
    while IFS= read -r -d '' file; do
        [ -e "$a/${file#"$b"/}" ] || { echo "only in $b: ${file#"$b"/}"; differ=1; }
    done < <(find "$b" -type f -print0)
    local files
    files=$(find "$a" -type f ! -name '*.console.txt' | wc -l)
    if [ $differ = 0 ]; then echo "same: $files result files"; else echo "DIFFERENT"; fi
    return $differ
}

case ${1:-} in
    run) run "$2" "$3" ;;
    compare) compare "$2" "$3" ;;
    untimed) untimed "$2" ;;
    *) echo "usage: $0 run BIN_DIR OUT_DIR | compare OUT_A OUT_B" >&2; exit 2 ;;
esac
