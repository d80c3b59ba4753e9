#!/bin/sh
# Rebuilds the 3DS fixtures from their OBJ sources with Debian's assimp-utils.
set -e
cd "$(dirname "$0")"
assimp export cube.obj cube.3ds
assimp export quad.obj quad.3ds
