# The two embedded typefaces. scripts/setup.sh installs the pinned font packages into .deps/;
# here they are checked and copied under the names the resources carry.
set(ASHFEN_FONT_ROOT "${CMAKE_SOURCE_DIR}/.deps/fonts/node_modules/@expo-google-fonts"
    CACHE PATH "Folder holding the inter and instrument-serif font packages")

set(_ashfen_fonts
    "inter/400Regular/Inter_400Regular.ttf|MirvaSans.ttf|a414b48aa577ef2c62ebb135341ddeef33ee26a4f5dc9f787f93c1aab08ebb50"
    "instrument-serif/400Regular_Italic/InstrumentSerif_400Regular_Italic.ttf|MirvaSerifItalic.ttf|9c86e4d5a47b50224a2463a9eca8535835257c8e85c470c2c6b454b1af6f046e")

set(_ashfen_font_files)
foreach(entry IN LISTS _ashfen_fonts)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 src)
    list(GET parts 1 dst)
    list(GET parts 2 want)
    set(src "${ASHFEN_FONT_ROOT}/${src}")
    if(NOT EXISTS "${src}")
        message(FATAL_ERROR "Font ${src} is missing: run scripts/setup.sh (or make test) first.")
    endif()
    file(SHA256 "${src}" have)
    if(NOT have STREQUAL want)
        message(FATAL_ERROR "Font ${src} is not the pinned file (sha256 ${have}).")
    endif()
    configure_file("${src}" "${CMAKE_BINARY_DIR}/fonts/${dst}" COPYONLY)
    list(APPEND _ashfen_font_files "${CMAKE_BINARY_DIR}/fonts/${dst}")
endforeach()

juce_add_binary_data(ashfen_fonts HEADER_NAME BinaryData.h NAMESPACE BinaryData SOURCES ${_ashfen_font_files})
set_target_properties(ashfen_fonts PROPERTIES POSITION_INDEPENDENT_CODE ON)
