# shellcheck shell=bash
# Sourced by the bench scripts that time commands in interleaved rounds: in
# each round `stamp` takes the time between the steps and `note VALUE` adds a
# time a step measured itself (in seconds); `keep` ends the round. `medians`
# then prints, in the order taken, each step's median time (from one stamp to
# the next) and each noted value's median over the rounds, in seconds, on one
# line.
rows=()
row=""
stamp() { row+=" t$(date +%s.%N)"; }
note() { row+=" v$1"; }
keep() {
  rows+=("$row")
  row=""
}
medians() {
  python3 - "${rows[@]}" <<'PY'
import statistics, sys
columns = None
for r in sys.argv[1:]:
    values, last = [], None
    for item in r.split():
        x = float(item[1:])
        if item[0] == "v":
            values.append(x)
        else:
            if last is not None:
                values.append(x - last)
            last = x
    columns = [[v] for v in values] if columns is None else [c + [v] for c, v in zip(columns, values)]
print(" ".join(repr(statistics.median(c)) for c in columns))
PY
}
