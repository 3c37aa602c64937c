#!/bin/sh
# Compiler launcher of a check-only target: the compile runs with -fsyntax-only, which writes no
# object, so an empty one is left where the build tool expects it; otherwise ninja would run the
# check again on every build.
"$@" || exit
out=
previous=
for argument; do
  [ "$previous" = -o ] && out=$argument
  previous=$argument
done
[ -n "$out" ] && : > "$out"
