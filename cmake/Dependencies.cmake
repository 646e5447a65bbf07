# GNU libidn and libytnef, compiled unchanged from the archives that scripts/fetch-sources has checked.
#
#   idn, ytnef            static libraries to link to
#   CORVANE_TNEF_SAMPLES  the folder of TNEF files that comes with libytnef
#
# The few files needed build in seconds, so they are ordinary targets: the libraries' own configure
# scripts take far longer, and what they would find out about MinGW is written down here.

include_guard(GLOBAL)

# Unpacks an archive into the build folder, once, and sets `out` to its top folder.
function(corvane_unpack out archive top_folder)
    cmake_path(SET path NORMALIZE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../build/sources/${archive}")
    set(destination "${CMAKE_BINARY_DIR}/dependencies")
    set(stamp "${destination}/${top_folder}.unpacked")
    if(NOT EXISTS "${stamp}")
        if(NOT EXISTS "${path}")
            message(FATAL_ERROR "${path} is missing: run scripts/fetch-sources")
        endif()
        file(ARCHIVE_EXTRACT INPUT "${path}" DESTINATION "${destination}")
        file(TOUCH "${stamp}")
    endif()
    set(${out} "${destination}/${top_folder}" PARENT_SCOPE)
endfunction()

# A static library of C files from `folder`, with its own config.h. Our warnings and run-time checks
# are for our code only.
function(corvane_add_dependency name folder)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "CONFIG_H" "SOURCES")
    set(private "${CMAKE_BINARY_DIR}/dependencies/${name}-config")
    file(CONFIGURE OUTPUT "${private}/config.h" CONTENT "${arg_CONFIG_H}" @ONLY)
    list(TRANSFORM arg_SOURCES PREPEND "${folder}/")

    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PRIVATE "${private}")
    target_include_directories(${name} SYSTEM PUBLIC "${folder}")
    target_compile_definitions(${name} PRIVATE HAVE_CONFIG_H)
    target_compile_options(${name} PRIVATE -w -fno-sanitize=all)
endfunction()

function(corvane_add_idn)
    corvane_unpack(root libidn_1.41.orig.tar.gz libidn-1.41)
    set(lib "${root}/lib")

    # The headers that the library's own build generates.
    file(CONFIGURE OUTPUT "${lib}/idn-int.h" CONTENT "#include <stdint.h>\n")
    configure_file("${lib}/gl/unistr.in.h" "${lib}/gl/unistr.h" COPYONLY)
    configure_file("${lib}/gl/unitypes.in.h" "${lib}/gl/unitypes.h" COPYONLY)

    corvane_add_dependency(idn "${lib}"
        SOURCES
            idn-free.c idna.c nfkc.c profiles.c punycode.c rfc3454.c strerror-stringprep.c stringprep.c
            toutf8.c version.c
            gl/c-strcasecmp.c gl/c-strncasecmp.c gl/strverscmp.c gl/unistr/u8-check.c
        CONFIG_H [[
#define PACKAGE "libidn"
#define LOCALEDIR ""
#define _GL_INLINE static inline
#define _GL_INLINE_HEADER_BEGIN
#define _GL_INLINE_HEADER_END
#define _GL_ATTRIBUTE_CONST __attribute__((const))
#define _GL_ATTRIBUTE_PURE __attribute__((pure))
#define _GL_ATTRIBUTE_MALLOC __attribute__((malloc))
#define _GL_ATTRIBUTE_DEALLOC_FREE
int strverscmp(const char*, const char*);
]])
    target_include_directories(idn PRIVATE "${lib}/gl")
    target_compile_definitions(idn PUBLIC LIBIDN_STATIC)
endfunction()

function(corvane_add_ytnef)
    corvane_unpack(root libytnef_2.0.orig.tar.gz ytnef-2.0)
    corvane_add_dependency(ytnef "${root}/lib"
        SOURCES ytnef.c
        CONFIG_H [[
/* The library reports damaged input with printf, but standard output belongs to the host. */
#include <stdio.h>
#define printf(...) ((void)0)
]])
    set(CORVANE_TNEF_SAMPLES "${root}/test-data" PARENT_SCOPE)
endfunction()

corvane_add_idn()
corvane_add_ytnef()
