# Sourced by scripts/package.sh and scripts/test.sh: configures a build folder the way the
# Debian package is built, so that the tested tree and the packaged tree are one.
#   package_configure FOLDER [CMAKE_ARGUMENT...]
# Debian's hardening flags (fortified functions, stack protector, full RELRO, bind now);
# without debugging information, since the packaged binary is stripped anyway. CMake reads no
# CPPFLAGS, so they go with the compiler flags. The optimisation is Debian's (-O2 from
# dpkg-buildflags): Release keeps only its -DNDEBUG, not its -O3, under which GCC 12 warns
# falsely inside the standard library. Run from the repository's root: the flags map that
# folder's path away (-ffile-prefix-map).

package_configure() {
    local build=$1
    shift
    local cppflags cflags cxxflags ldflags
    cppflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
    cflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g \
        dpkg-buildflags --get CFLAGS) $cppflags"
    cxxflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g \
        dpkg-buildflags --get CXXFLAGS) $cppflags"
    ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
    cmake -S . -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_C_FLAGS="$cflags" \
        -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG \
        -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
        -DCMAKE_CXX_FLAGS="$cxxflags" \
        -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
        -DORDALIS_SANITIZE= \
        -DORDALIS_INSTALL_DEBIAN_DOCS=ON \
        -DORDALIS_PACKAGE_TREE=ON \
        "$@"
}
