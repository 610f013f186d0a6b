#!/bin/sh
# One unit for ClangSyntax.cmake: sh ParseUnit.sh <clang++> <unit script>. The unit script changes to
# the unit's folder, sets the flags as "$@", names the source `unit`, the shared prelude `prelude`
# (empty when the unit can't use it) and the file `dependencies` that lists, once the unit passed,
# the files its parse read.
compiler=$1
. "$2"
# The shared prelude of standard and Qt headers, when the unit's flags allow it (`prelude` names it
# without its ending); the first unit to need it builds it while the others wait.
if [ -n "$prelude" ]; then
  flock "$prelude.lock" sh "$prelude.sh" "$compiler"
  if [ -e "$prelude.pch" ]; then
    set -- "$@" -include-pch "$prelude.pch"
  fi
fi
# -w: warnings are not errors here, whatever the build's flags say.
"$compiler" -fsyntax-only "$@" -w -MD -MF "$dependencies.part" "$unit" && mv "$dependencies.part" "$dependencies"
