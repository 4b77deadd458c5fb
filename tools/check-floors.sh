#!/usr/bin/env bash
# Prints which folder includes which (number of #include lines) and fails when
# a folder includes one on its own floor or above: the engine is built on
# floors, and each may use only those below it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Floor of each folder, lowest first (the build reads the same list).
floors=$(grep -v '^#' cmake/floors.txt)

git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
  xargs grep -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
  awk -v floors="$floors" '
    BEGIN {
      n = split(floors, lines, "\n")
      for (i = 1; i <= n; i++) if (split(lines[i], f, " ") == 2) { floor[f[1]] = f[2]; order[++count] = f[1] }
    }
    {
      file = $0; sub(/:.*/, "", file)
      from = file; sub(/\/.*/, "", from)
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
      # A bare name is the public header (include/ is on the include path) or a
      # file beside the includer.
      if (target ~ /\//) { to = target; sub(/\/.*/, "", to) } else to = (target ~ /^kvo32t2/) ? "include" : from
      if (from == to) next
      table[from, to]++
      seen[from] = 1
      if ((from in floor) && (to in floor) && floor[to] >= floor[from]) {
        bad[++faults] = sprintf("%s includes %s (%s on floor %d, %s on floor %d)", file, target, from, floor[from], to, floor[to])
      }
    }
    END {
      printf "%-9s", "from\\to"
      for (j = 1; j <= count; j++) printf " %8s", order[j]
      printf "\n"
      for (i = 1; i <= count; i++) {
        if (!(order[i] in seen)) continue
        printf "%-9s", order[i]
        for (j = 1; j <= count; j++) {
          v = table[order[i], order[j]]
          printf " %8s", v ? v : "."
        }
        printf "\n"
      }
      for (k = 1; k <= faults; k++) print "upward include: " bad[k]
      if (faults) exit 1
      print "no folder includes one on its own floor or above"
    }'
