# The movie model: parsing, building outlines, decoding lossless bitmaps, replaying frames. Seeds:
# the shared set of rendering cases (the folder beside its MANIFEST.tsv).
file(GLOB swf_player_case_sets "${ALBIX_SHARED_DIR}/fixtures/swf/*/MANIFEST.tsv")
set(swf_player_corpus)
if(swf_player_case_sets)
  list(GET swf_player_case_sets 0 swf_player_manifest)
  get_filename_component(swf_player_cases "${swf_player_manifest}" DIRECTORY)
  set(swf_player_corpus CORPUS "${swf_player_cases}")
endif()
albix_fuzzer(NAME swf_player_model_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/swf_player_model_fuzz.cpp
             LIBS platform_swf platform_swf_mp3 RUNS 20000 SHARDS 6 ${swf_player_corpus})
# Text field markup.
albix_fuzzer(NAME swf_field_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/swf_field_text_fuzz.cpp
             LIBS platform_swf RUNS 20000)
# Drawing too, where the Qt libraries exist.
if(TARGET platform_swf_render)
  # Its corpus keeps movies whose scripts once took minutes a frame (searches among thousands of
  # clips, a megabyte text).
  albix_fuzzer(NAME swf_player_render_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/swf_player_render_fuzz.cpp
               LIBS platform_swf_render Qt6::Gui RUNS 3000 SHARDS 2 CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/swf_render)
  # Video frames through the decoders.
  albix_fuzzer(NAME swf_video_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/swf_video_fuzz.cpp
               LIBS platform_swf_render Qt6::Gui RUNS 5000)
  # Filter records read and drawn.
  albix_fuzzer(NAME swf_filter_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/swf_filter_fuzz.cpp
               LIBS platform_swf_render Qt6::Gui RUNS 2000)
endif()
# XML text in a script: parsed, written, cloned and searched.
albix_fuzzer(NAME swf_xml_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/swf_xml_fuzz.cpp LIBS platform_swf RUNS 10000)
