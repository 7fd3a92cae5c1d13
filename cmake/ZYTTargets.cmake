# zyt_add_library(NAME DIR [LINK_PUBLIC libs...] [LINK_PRIVATE libs...])
#
# Declares one deliverable library the same way for every folder:
#   DIR/include/      public headers (what pages and other libraries may use)
#   DIR/src/*.cpp     the implementation
#   DIR/src/*_test.cpp  unit tests beside the code, built into NAME_tests
# The library is shared, exports only ZYT_API symbols and may not leave
# symbols undefined.
function(zyt_add_library NAME)
    cmake_parse_arguments(ARG "" "" "LINK_PUBLIC;LINK_PRIVATE;TEST_LINK" ${ARGN})
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    file(GLOB all_sources CONFIGURE_DEPENDS ${dir}/src/*.cpp)
    file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/src/*_test.cpp)
    set(sources ${all_sources})
    if(test_sources)
        list(REMOVE_ITEM sources ${test_sources})
    endif()
    add_library(${NAME} SHARED ${sources})
    target_include_directories(${NAME} PUBLIC ${dir}/include PRIVATE ${dir}/src)
    target_link_libraries(${NAME} PUBLIC ${ARG_LINK_PUBLIC} PRIVATE ${ARG_LINK_PRIVATE})
    target_link_options(${NAME} PRIVATE -Wl,--no-undefined)
    if(ZYT_BUILD_TESTS AND test_sources)
        add_executable(${NAME}_tests ${test_sources})
        target_include_directories(${NAME}_tests PRIVATE ${dir}/src)
        target_link_libraries(${NAME}_tests PRIVATE ${NAME} ${ARG_TEST_LINK} GTest::gtest GTest::gtest_main
                              Threads::Threads)
        gtest_discover_tests(${NAME}_tests DISCOVERY_TIMEOUT 60
                             PROPERTIES ENVIRONMENT "ZYT_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    endif()
endfunction()
