#!/bin/sh
# One unit for ClangSyntax.cmake: sh ParseUnit.sh <clang++> <version hash> <passed folder> <source dir>
# <build dir> <unit script>. The unit script changes to the unit's folder, sets the flags as "$@" and
# names the source `unit`.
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
# -w: warnings are not errors here, whatever the build's flags say.
if "$compiler" -fsyntax-only "$@" -w "$unit"; then
  touch "$passed/$key"
else
  exit 1
fi
