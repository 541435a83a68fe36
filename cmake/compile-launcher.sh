#!/bin/sh
# Compiles through ccache. A precompiled header is compiled with its previous .gch removed first:
# GCC would otherwise read the old header while making the new one, so the cache key would depend on
# an earlier build's bytes and no other checkout (a CI clone, a work tree) could share the header or
# anything built on it.
# A direct `ninja` or `cmake --build` gets the same cache settings as ./x: without them ccache hashes
# absolute paths (no sharing between checkouts) and trims the cache to its default 5 GB, evicting the
# sanitizer builds' objects.
case "$0" in
  /*/cmake/compile-launcher.sh) : "${CCACHE_BASEDIR:=${0%/cmake/compile-launcher.sh}}" ;;
esac
: "${CCACHE_SLOPPINESS:=pch_defines,time_macros,include_file_mtime,include_file_ctime}"
: "${CCACHE_NOHASHDIR:=1}"
: "${CCACHE_MAXSIZE:=20G}"
[ -z "${CCACHE_BASEDIR:-}" ] || export CCACHE_BASEDIR
export CCACHE_SLOPPINESS CCACHE_NOHASHDIR CCACHE_MAXSIZE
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
