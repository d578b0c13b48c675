# Small helpers shared by every subdirectory.

# vorel_add_subdirs(a b c): add each subdirectory that has a CMakeLists.txt (parts of the tree
# are built up by different people at different times).
function(vorel_add_subdirs)
    foreach(d ${ARGN})
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt")
            add_subdirectory(${d})
        endif()
    endforeach()
endfunction()

# vorel_warnings(target): our warning set on our own code.
function(vorel_warnings tgt)
    target_compile_options(${tgt} PRIVATE ${VOREL_WARNINGS})
endfunction()

if(NOT VOREL_ARM)
    find_package(GTest REQUIRED)
    include(GoogleTest)
    # vorel_unit_test(name SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
    function(vorel_unit_test name)
        cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
        add_executable(${name} ${T_SOURCES})
        target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
        target_compile_definitions(${name} PRIVATE
            VOREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
            VOREL_ARM_BUILD_DIR="${VOREL_ARM_BUILD_DIR}"
            VOREL_HOST_BUILD_DIR="${VOREL_HOST_BUILD_DIR}")
        vorel_warnings(${name})
        # Names without the parameter values gtest would append (byte dumps of structs): the cases
        # are named by their meaning where they are instantiated.
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS unit)
    endfunction()
endif()

if(VOREL_ARM)
    # vorel_release_object(name SOURCE file.cpp [HEADERS h ...] [LIBS interface-libs ...])
    # Compiles one module with the release flags into build/arm/release/<name>.o (a relocatable
    # object module for whoever links it) and copies its headers to build/arm/release/include.
    # VOREL_RELEASE selects the release behaviour where the module has one.
    function(vorel_release_object name)
        cmake_parse_arguments(R "" "SOURCE" "HEADERS;LIBS" ${ARGN})
        set(lib release_${name})
        add_library(${lib} OBJECT ${R_SOURCE})
        target_link_libraries(${lib} PRIVATE vorel_platform_api ${R_LIBS})
        target_compile_definitions(${lib} PRIVATE VOREL_RELEASE=1 NDEBUG)
        target_compile_options(${lib} PRIVATE -O2 ${VOREL_WARNINGS})
        set(out ${CMAKE_BINARY_DIR}/release/${name}.o)
        # Headers keep their place below firmware/ (utils/utilities.h, vorel/CVOREL.h, ...), as
        # the modules include one another that way.
        set(copies "")
        set(abs_headers "")
        foreach(h ${R_HEADERS})
            get_filename_component(abs ${h} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
            file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/firmware ${abs})
            get_filename_component(rel_dir ${rel} DIRECTORY)
            list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/release/include/${rel_dir}
                               COMMAND ${CMAKE_COMMAND} -E copy ${abs} ${CMAKE_BINARY_DIR}/release/include/${rel})
            list(APPEND abs_headers ${abs})
        endforeach()
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:${lib}> ${out}
            ${copies}
            DEPENDS ${lib} $<TARGET_OBJECTS:${lib}> ${abs_headers}
            COMMAND_EXPAND_LISTS
            COMMENT "release object ${name}.o")
        add_custom_target(release_${name}_o ALL DEPENDS ${out})
    endfunction()
endif()
