#!/bin/sh
# Compiles through ccache. A precompiled header is compiled with its previous .gch removed first:
# GCC would otherwise read the old header while making the new one, so the cache key would depend on
# an earlier build's bytes and no other checkout (a CI clone, a work tree) could share the header or
# anything built on it.
out=
prev=
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
case "$out" in
  *.gch) rm -f "$out" ;;
esac
exec ccache "$@"
