#!/bin/sh
# One unit for ClangSyntax.cmake: sh ParseUnit.sh <clang++> <version hash> <passed folder> <unit script>.
# The unit script changes to the unit's folder, sets the flags as "$@" and names the source `unit`.
compiler=$1
version=$2
passed=$3
. "$4"
key=$({
  echo "$version $*"
  "$compiler" -E "$@" "$unit" 2>&1
} | sha1sum | cut -c1-40)
[ -e "$passed/$key" ] && exit 0
# -w: warnings are not errors here, whatever the build's flags say.
if "$compiler" -fsyntax-only "$@" -w "$unit"; then
  touch "$passed/$key"
else
  exit 1
fi
