#!/usr/bin/env bash
# The module must load into any Emacs, beside any other module: two symbols out, the C library in.
set -euo pipefail

exported=$(nm --dynamic --defined-only --format=just-symbols "$1" | LC_ALL=C sort | xargs)
needed=$(objdump --private-headers "$1" | awk '$1 == "NEEDED" { print $2 }')
echo "exports: $exported"
echo "needs: $needed"

[[ $exported == "emacs_module_init plugin_is_GPL_compatible" ]]
[[ -z $(sed -E '/^(libc|libm|ld-linux.*)\.so\./d' <<<"$needed") ]]
