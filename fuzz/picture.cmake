# Pictures come from effect files, downloads and the user's folders: the image core's loaders
# must decode any bytes or refuse them, within bounded work.
suite_fuzz(NAME picture SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_fuzz.cpp LIBS PictoriaCore platform)
