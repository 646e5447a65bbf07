# Everything that is made from the IDL.
#
#   corvane_idl        the header <Corvane.h> and its GUIDs
#   corvane_resources  the type library, the registration scripts and the version, for a module to embed

# MinGW's own widl lacks the system IDL files; Wine's has them.
find_program(WIDL widl REQUIRED)

set(com "${PROJECT_SOURCE_DIR}/src/com")
set(idl "${com}/idl/Corvane.idl")
set(generated "${PROJECT_BINARY_DIR}/generated")
file(GLOB idl_files CONFIGURE_DEPENDS "${com}/idl/*.idl")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${idl}")

function(corvane_widl option output)
    add_custom_command(OUTPUT "${generated}/${output}"
        COMMAND "${WIDL}" --win64 -I "${com}/idl" ${option} -o "${generated}/${output}" "${idl}"
        DEPENDS ${idl_files})
endfunction()

# Fills in the script template for each coclass, and sets `out` to the lines that embed the scripts.
function(corvane_registration_scripts out)
    file(READ "${idl}" text)
    string(TOUPPER "${text}" upper)
    string(REGEX MATCH "UUID\\(([-0-9A-F]+)\\)" _ "${upper}")
    set(LIBID "{${CMAKE_MATCH_1}}")

    set(pattern "uuid\\(([-0-9a-f]+)\\)[^\n]*\n *coclass ([A-Za-z0-9]+)")
    string(REGEX REPLACE "[][;]" "" text "${text}") # CMake's lists would trip over these
    string(REGEX MATCHALL "${pattern}" classes "${text}")
    foreach(class IN LISTS classes)
        string(REGEX MATCH "${pattern}" _ "${class}")
        string(TOUPPER "{${CMAKE_MATCH_1}}" CLSID)
        set(coclass "${CMAKE_MATCH_2}")
        # Scripts know this one class under a misspelt ProgID.
        string(REGEX REPLACE "^FormFile$" "FromFile" NAME "${coclass}")
        configure_file("${com}/Class.rgs.in" "${generated}/${coclass}.rgs")
        string(APPEND lines "IDR_${coclass} REGISTRY \"${coclass}.rgs\"\n")
    endforeach()
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

corvane_widl(-h Corvane.h)
corvane_widl(-u Corvane_i.c)
corvane_widl(-t Corvane.tlb)
add_library(corvane_idl STATIC "${generated}/Corvane.h" "${generated}/Corvane_i.c")
target_include_directories(corvane_idl SYSTEM PUBLIC "${generated}")

corvane_registration_scripts(SCRIPT_RESOURCES)
configure_file("${com}/corvane.rc.in" "${generated}/corvane.rc" @ONLY)
add_library(corvane_resources OBJECT "${generated}/corvane.rc" "${generated}/Corvane.tlb")
target_include_directories(corvane_resources PRIVATE "${PROJECT_SOURCE_DIR}/src" "${generated}")
set_source_files_properties("${generated}/corvane.rc" PROPERTIES
    OBJECT_DEPENDS "${generated}/Corvane.tlb;${com}/Class.rgs.in;${com}/ScriptIds.h")
