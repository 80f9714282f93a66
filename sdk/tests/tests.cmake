# Outside libraries that the tests read files back with (independent readers),
# and zlib, with which the tests build zip archives of their own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUOR_TEST_READERS REQUIRED IMPORTED_TARGET libpng libjpeg libtiff-4 libopenjp2
                  libavformat libavcodec libavutil zlib)
target_link_libraries(sdk_tests PRIVATE PkgConfig::QUOR_TEST_READERS)
