# The reference decoder of this benchmark.
pkg_check_modules(turbojpeg REQUIRED IMPORTED_TARGET libturbojpeg)
target_link_libraries(bench-${name} PRIVATE PkgConfig::turbojpeg)
