# Debian's JUCE is unbundled: its codecs and zlib come from the system.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ASHFEN_SYS REQUIRED IMPORTED_TARGET libpng libjpeg flac vorbis vorbisfile vorbisenc ogg zlib)
find_package(CURL REQUIRED)

add_library(ashfen_system_deps INTERFACE)
target_link_libraries(ashfen_system_deps INTERFACE PkgConfig::ASHFEN_SYS CURL::libcurl)
