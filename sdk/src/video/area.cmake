# Outside libraries of the video writer: FFmpeg's libraries (libx264 through libavcodec).
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUOR_VIDEO_LIBS REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
target_link_libraries(${QUOR_AREA_TARGET} PRIVATE PkgConfig::QUOR_VIDEO_LIBS)
