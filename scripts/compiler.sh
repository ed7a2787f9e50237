# Sourced by the build scripts. Every build of the tree is compiled by clang, the compiler of the
# test build (see scripts/test), so that what the tests compile is what the program is made of.

# The configure options that name the compilers.
compiler_options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

# forget_other_compiler DIR: a build folder configured with another compiler (GCC in folders made
# before) loses its cache, which CMake would otherwise keep, and is configured anew.
forget_other_compiler() {
  local dir=$1
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*/clang++\$" "$dir/CMakeCache.txt"; then
    echo "build: $dir was configured with another compiler; configuring it anew for clang"
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
}
