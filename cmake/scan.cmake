# vornake-scan: built where the OCR engine (tesseract, leptonica) and poppler
# are installed; vornake itself links none of them.
pkg_check_modules(SCAN_ENGINE IMPORTED_TARGET tesseract lept poppler-cpp)
if(SCAN_ENGINE_FOUND)
  add_library(vornake_scan_backends STATIC ${vornake_scan_backends})
  # Reading a page's cells by its glyphs is integer dot products, which the
  # compiler turns into vector code at -O3's cost model only.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/scan/glyph_cells.cpp PROPERTIES
                              COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")
  target_link_libraries(vornake_scan_backends PUBLIC vornake_scan PkgConfig::SCAN_ENGINE)
  add_executable(vornake-scan src/scan/main.cpp)
  target_link_libraries(vornake-scan PRIVATE vornake_scan_backends)
  set_target_properties(vornake-scan PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_compile_definitions(vornake_scan PRIVATE VORNAKE_VERSION="${PROJECT_VERSION}")
  install(TARGETS vornake-scan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT scan)
  install(FILES doc/vornake-scan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT scan)
else()
  message(STATUS "vornake-scan not built: needs libtesseract-dev, tesseract-ocr-eng, "
                 "libleptonica-dev and libpoppler-cpp-dev")
endif()
