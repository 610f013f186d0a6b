#!/bin/sh
# One unit for ClangSyntax.cmake: sh ParseUnit.sh <clang++> <version hash> <passed folder> <source dir>
# <build dir> <unit script>. The unit script changes to the unit's folder, sets the flags as "$@",
# names the source `unit` and the shared prelude `prelude` (empty when the unit can't use it).
compiler=$1
version=$2
passed=$3
source=$4
build=$5
. "$6"
# The key leaves out where the checkout and its build lie (the build first: it is inside the
# checkout), so a second clone of the same text finds what the first one parsed.
key=$({
  echo "$version $* $unit"
  "$compiler" -E -P "$@" "$unit" 2>&1
} | sed -e "s|$build|@build|g" -e "s|$source|@source|g" | sha1sum | cut -c1-40)
if [ -e "$passed/$key" ]; then
  touch "$passed/$key"
  exit 0
fi
# The shared prelude of standard and Qt headers, when the unit's flags allow it (`prelude` names it
# without its ending); the first unit to need it builds it while the others wait.
if [ -n "$prelude" ]; then
  flock "$prelude.lock" sh "$prelude.sh" "$compiler"
  if [ -e "$prelude.pch" ]; then
    set -- "$@" -include-pch "$prelude.pch"
  fi
fi
# -w: warnings are not errors here, whatever the build's flags say.
if "$compiler" -fsyntax-only "$@" -w "$unit"; then
  touch "$passed/$key"
else
  exit 1
fi
