# Device descriptions are XML (expat), possibly zipped (minizip over zlib).
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUOR_GENAPI_DEPS REQUIRED IMPORTED_TARGET expat minizip zlib)
target_link_libraries(${QUOR_AREA_TARGET} PRIVATE PkgConfig::QUOR_GENAPI_DEPS)
target_link_libraries(${QUOR_AREA_TARGET} PRIVATE ${CMAKE_DL_LIBS})
