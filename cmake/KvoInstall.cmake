# cmake --install: the library (on Linux libkvo32t2.so.VERSION with its soname
# link libkvo32t2.so.MAJOR and the link libkvo32t2.so; on Windows kvo32t2.dll
# in bin/ with its import library and the .def file for MSVC's lib tool in
# lib/), the public headers, kvo32t2.pc, the CMake package (find_package
# (kvo32t2) gives the target kvo32t2::kvo32t2), the kvo tool when it is built,
# and in share/doc/kvo32t2/ the host guide, the tool's format documents and
# the example hosts.
include(CMakePackageConfigHelpers)

set(KVO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kvo32t2)

install(TARGETS kvo32t2 EXPORT kvo32t2Targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${KVO_GENERATED_INCLUDE}/kvo32t2.h ${PROJECT_SOURCE_DIR}/include/kvo32t2_constants.h
              ${PROJECT_SOURCE_DIR}/include/kvo32t2_types.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/kvo32t2.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET kvo)
  # The installed tool finds the installed library beside it.
  set_target_properties(kvo PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS kvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The studio's page, which the installed tool serves from here.
  if(KVO_STUDIO_WEB_FILES)
    install(FILES ${KVO_STUDIO_WEB_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/kvo32t2/studio)
  endif()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md ${PROJECT_SOURCE_DIR}/tools/kvo/ARRANGEMENT.md
              ${PROJECT_SOURCE_DIR}/tools/kvo/DRUMS.md ${PROJECT_SOURCE_DIR}/tools/kvo/MATRIX.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/play_wav.c ${PROJECT_SOURCE_DIR}/examples/export_arrangement.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

install(EXPORT kvo32t2Targets NAMESPACE kvo32t2:: DESTINATION ${KVO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kvo32t2Config.cmake.in
                              ${PROJECT_BINARY_DIR}/kvo32t2Config.cmake
                              INSTALL_DESTINATION ${KVO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kvo32t2ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kvo32t2Config.cmake
              ${PROJECT_BINARY_DIR}/kvo32t2ConfigVersion.cmake
        DESTINATION ${KVO_CMAKE_DIR})

# pkg-config: the prefix is taken from the file's own place, so an installed
# tree can be moved.
file(RELATIVE_PATH KVO_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
configure_file(${PROJECT_SOURCE_DIR}/cmake/kvo32t2.pc.in ${PROJECT_BINARY_DIR}/kvo32t2.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kvo32t2.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
