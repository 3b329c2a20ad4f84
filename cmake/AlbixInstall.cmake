# What `cmake --install` gives a user: the programs side by side (the album program finds the
# projector and the converter beside itself), the two libraries with their headers, menu entries
# and icons, and the demo template in the template list the album program ships.
include(GNUInstallDirs)

foreach(program albix projector reelcast make-template swf-render swf-actions sumkit-client com-register)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Each library with its pkg-config file; the prefix inside is found from the file's own place, so
# `--prefix` at install time holds.
file(RELATIVE_PATH ALBIX_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
string(REGEX REPLACE "/$" "" ALBIX_PC_UP "${ALBIX_PC_UP}")
foreach(lib sonify sumkit)
  if(TARGET ${lib})
    install(TARGETS ${lib} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    get_target_property(ALBIX_LIB_VERSION ${lib} VERSION)
    configure_file("${CMAKE_SOURCE_DIR}/${lib}/${lib}.pc.in" "${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc" @ONLY)
    install(FILES "${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endif()
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/sonify/sonify.h" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sonify)

if(ALBIX_QT)
  install(FILES "${CMAKE_SOURCE_DIR}/share/albix.desktop" "${CMAKE_SOURCE_DIR}/share/reelcast.desktop"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES "${CMAKE_SOURCE_DIR}/share/albix.svg" "${CMAKE_SOURCE_DIR}/share/reelcast.svg"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The run command's demo template, listed in the shipped template list by a path taken from the
# list's own folder, so the install can be moved. A user's own additions go to $XDG_DATA_HOME/albix.
if(ALBIX_QT AND TARGET make-template AND TARGET albix_ui)
  set(albix_shipped "${CMAKE_BINARY_DIR}/share/albix")
  add_custom_command(OUTPUT "${albix_shipped}/templates/demo.tpe"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${albix_shipped}/templates"
    # As scripts/make-example.sh writes it.
    COMMAND make-template "${albix_shipped}/templates/demo.tpe" --slots 800x600,600x800,800x600,800x600
            --label Demo --music-length 00:12
    DEPENDS make-template VERBATIM)
  add_custom_target(albix_shipped_templates ALL DEPENDS "${albix_shipped}/templates/demo.tpe")
  # The program finds the shipped lists from its own folder.
  file(RELATIVE_PATH albix_data_from_bin "/root/${CMAKE_INSTALL_BINDIR}" "/root/${CMAKE_INSTALL_DATADIR}/albix")
  target_compile_definitions(albix_ui PRIVATE ALBIX_DATA_FROM_PROGRAM="${albix_data_from_bin}")
  install(FILES "${CMAKE_SOURCE_DIR}/share/albix/List.ini" DESTINATION ${CMAKE_INSTALL_DATADIR}/albix)
  install(FILES "${albix_shipped}/templates/demo.tpe" DESTINATION ${CMAKE_INSTALL_DATADIR}/albix/templates)
endif()
