# What `cmake --install` gives a user: the programs side by side (the album program finds the
# projector and the converter beside itself), the two libraries with their headers, menu entries
# and icons.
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
