# -DASHFEN_SANITIZE=address,undefined  or  -DASHFEN_SANITIZE=thread
# Applied to every target of the build, JUCE included, so the runtime sees all of the code.
if(ASHFEN_SANITIZE)
    set(_ashfen_san_flags -fsanitize=${ASHFEN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_compile_options(${_ashfen_san_flags})
    add_link_options(-fsanitize=${ASHFEN_SANITIZE})
    message(STATUS "ashfen: sanitizers ${ASHFEN_SANITIZE}")
endif()

# Warnings for the project's own sources (not JUCE's): errors, so they are fixed when written.
# -Wpsabi only says that a 32-byte vector value would be passed differently with and without
# AVX; the eight-lane loops (kit/dsp/WideLoops.h) use such values only inside always-inline
# code, never across a call, and GCC's warning cannot be scoped by pragmas.
set(ASHFEN_STRICT_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wunused -Wno-missing-field-initializers -Werror
    -Wno-psabi)
