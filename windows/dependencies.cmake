# What the Windows build takes in place of the host's packages. Boost (header-only, Boost.JSON
# compiled from its sources) comes from the host's /usr/include; the mingw compiler must not
# see the rest of that folder (glibc's headers), so only Boost is linked in.
set(selvod_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${selvod_host_headers})
foreach(dir boost)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "The Windows build needs the host's /usr/include/${dir} "
                        "(scripts/install-deps installs it).")
  endif()
  if(NOT EXISTS ${selvod_host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${selvod_host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()
include_directories(SYSTEM ${selvod_host_headers})

add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${selvod_host_headers})

add_library(selvod_boost_json STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_json.cpp)
target_link_libraries(selvod_boost_json PUBLIC Boost::headers)
add_library(Boost::json ALIAS selvod_boost_json)

# Windows 10 API level (long paths, GetFinalPathNameByHandleW, CNG); wide Win32 calls only.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)
# mingw's time.h offers gmtime_r and localtime_r under this switch, as POSIX systems do.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)
