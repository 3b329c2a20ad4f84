# The converter's command line: hand-over texts split into lines, arguments classified, relative
# paths made absolute, and a whole command line queued (with the movie header read).
albix_fuzzer(NAME reelcast_command_line_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/reelcast_command_line_fuzzer.cpp
             LIBS reelcast_engine RUNS 20000)
