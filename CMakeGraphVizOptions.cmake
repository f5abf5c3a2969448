# What `cmake --graphviz` draws: the program and its four libraries, without the tests, the
# fuzz targets and the system libraries, in one file.
set(GRAPHVIZ_GRAPH_NAME "dravseek")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "_tests$" "_fuzz$" "^pty_harness$" "^screen_svg$" "^make_pictures$"
    "^gen_dravlist$" "^GTest::" "^PkgConfig::")
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
