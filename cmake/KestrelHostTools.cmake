# Build-time tools: programs the build runs to make files (the skins, the shutter sound, the preview
# window's buttons). In the sanitizer configurations they run without a sanitizer, built in Release: a
# sanitized tool would stop the build on a report about code that its own tests already check under the
# sanitizers, and ThreadSanitizer cannot see into the uninstrumented Qt drawing threads such a tool starts.
# KESTREL_HOST_TOOLS names a Release build folder whose tools to run (CI passes the one it built first);
# without it the sanitizer configuration builds the tools in Release in its own folder host-tools/.
set(KESTREL_HOST_TOOLS "" CACHE PATH "Release build folder whose build-time tools the sanitizer configurations run")
set(_kestrel_host_tool_targets kestrel-skingen kestrel-mkshutter kestrel-mkpreviewbuttons)

# kestrel_host_tool(TARGET EXE_VAR DEPENDS_VAR): the program to run for the build-time tool TARGET and what
# the command that runs it depends on.
function(kestrel_host_tool target exe_var depends_var)
    if(NOT KESTREL_BUILD_KIND MATCHES "^(asan|tsan)$")
        set(${exe_var} $<TARGET_FILE:${target}> PARENT_SCOPE)
        set(${depends_var} ${target} PARENT_SCOPE)
        return()
    endif()
    if(NOT target IN_LIST _kestrel_host_tool_targets)
        message(FATAL_ERROR "kestrel_host_tool: add ${target} to the list in cmake/KestrelHostTools.cmake")
    endif()
    get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
    file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${dir}/${target})
    if(KESTREL_HOST_TOOLS)
        set(${exe_var} ${KESTREL_HOST_TOOLS}/${relative} PARENT_SCOPE)
        # A file dependency: a missing tool fails the build with its path.
        set(${depends_var} ${KESTREL_HOST_TOOLS}/${relative} PARENT_SCOPE)
        return()
    endif()
    set(host ${CMAKE_BINARY_DIR}/host-tools)
    if(NOT TARGET kestrel_host_tools)
        set(byproducts "")
        foreach(tool IN LISTS _kestrel_host_tool_targets)
            list(APPEND byproducts ${host}/tools/${tool} ${host}/bin/${tool})
        endforeach()
        include(ExternalProject)
        ExternalProject_Add(kestrel_host_tools
            SOURCE_DIR ${CMAKE_SOURCE_DIR}
            BINARY_DIR ${host}
            CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DKESTREL_WERROR=${KESTREL_WERROR}
                       -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                       -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
            BUILD_COMMAND ${CMAKE_COMMAND} --build ${host} --target ${_kestrel_host_tool_targets}
            BUILD_ALWAYS ON
            BUILD_BYPRODUCTS ${byproducts}
            INSTALL_COMMAND "")
    endif()
    set(${exe_var} ${host}/${relative} PARENT_SCOPE)
    set(${depends_var} kestrel_host_tools ${host}/${relative} PARENT_SCOPE)
endfunction()
