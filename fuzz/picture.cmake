# Pictures come from effect files, downloads and the user's folders: the image core's loaders
# must decode any bytes or refuse them, within bounded work.
suite_fuzz(NAME picture SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_fuzz.cpp LIBS PictoriaCore platform)
# The BMP reader on its own (it depends on nothing): the layouts it reads (bit depths, masks,
# runs, palettes) are our own code, so they get a target of their own.
suite_fuzz(NAME bmp SOURCES ${CMAKE_CURRENT_LIST_DIR}/bmp_fuzz.cpp ${CMAKE_SOURCE_DIR}/engine/imagecore/BmpFile.cpp)
