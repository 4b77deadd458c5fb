# kvo studio: built into the tool when cpp-httplib and nlohmann-json are
# found (tools/deps.sh installs them); otherwise `kvo studio` says so.
pkg_check_modules(KVO_STUDIO_HTTP QUIET IMPORTED_TARGET cpp-httplib)
find_path(KVO_STUDIO_JSON_INCLUDE nlohmann/json.hpp)
set(studio_dir ${PROJECT_SOURCE_DIR}/tools/kvo/studio)
if(KVO_STUDIO_HTTP_FOUND AND KVO_STUDIO_JSON_INCLUDE)
  file(GLOB studio_web RELATIVE ${studio_dir}/web CONFIGURE_DEPENDS
       ${studio_dir}/web/*.html ${studio_dir}/web/*.css ${studio_dir}/web/*.js)
  list(SORT studio_web)
  list(TRANSFORM studio_web PREPEND ${studio_dir}/web/ OUTPUT_VARIABLE studio_web_paths)
  set(studio_assets ${PROJECT_BINARY_DIR}/kvo_studio_assets.cpp)
  string(REPLACE ";" "," studio_web_list "${studio_web}")
  add_custom_command(OUTPUT ${studio_assets}
    COMMAND ${CMAKE_COMMAND} -DOUT=${studio_assets} -DWEB=${studio_dir}/web
            -DFILES=${studio_web_list} -P ${studio_dir}/embed.cmake
    DEPENDS ${studio_web_paths} ${studio_dir}/embed.cmake
    COMMENT "The studio's page compiled in" VERBATIM)
  target_sources(kvo PRIVATE ${studio_dir}/engine.cpp ${studio_dir}/project.cpp
                 ${studio_dir}/server.cpp ${studio_assets})
  target_include_directories(kvo PRIVATE ${KVO_STUDIO_JSON_INCLUDE})
  target_link_libraries(kvo PRIVATE PkgConfig::KVO_STUDIO_HTTP)
  set(KVO_STUDIO_WEB_FILES ${studio_web_paths})
else()
  message(STATUS "kvo studio: not built (needs cpp-httplib and nlohmann-json; tools/deps.sh installs them)")
  target_sources(kvo PRIVATE ${studio_dir}/missing.cpp)
endif()
