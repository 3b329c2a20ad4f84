# The movie model: parsing, building outlines, decoding lossless bitmaps, replaying frames.
albix_fuzzer(NAME swf_player_model_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/swf_player_model_fuzz.cpp
             LIBS platform_swf RUNS 30000 CORPUS ${ALBIX_SHARED_DIR}/fixtures/swf/swfdec-image)
# Drawing too, where the Qt libraries exist.
if(TARGET platform_swf_render)
  albix_fuzzer(NAME swf_player_render_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/swf_player_render_fuzz.cpp
               LIBS platform_swf_render Qt6::Gui RUNS 3000)
endif()
