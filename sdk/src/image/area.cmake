# Outside libraries of the image library: zlib (CRC), image file writers.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUOR_IMAGE_LIBS REQUIRED IMPORTED_TARGET zlib libpng libjpeg libtiff-4 libopenjp2)
target_link_libraries(${QUOR_AREA_TARGET} PRIVATE PkgConfig::QUOR_IMAGE_LIBS)
