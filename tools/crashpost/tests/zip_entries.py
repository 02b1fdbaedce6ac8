#!/usr/bin/env python3
"""Lists a ZIP archive's entries with Python's own reader, independently of the writer.

Prints one line per entry: "name<TAB>method<TAB>size<TAB>sha1<TAB>date_time", then "intact=1" when every
entry's CRC checks out. Exits 2 when the file is not a readable ZIP archive.
"""
import hashlib
import sys
import zipfile

try:
    with zipfile.ZipFile(sys.argv[1]) as z:
        for info in z.infolist():
            data = z.read(info)
            print("%s\t%d\t%d\t%s\t%s" % (info.filename, info.compress_type, info.file_size,
                                          hashlib.sha1(data).hexdigest(), "%d-%d-%d %d:%d:%d" % info.date_time))
        print("intact=%d" % (z.testzip() is None))
except (zipfile.BadZipFile, OSError) as e:
    print("bad archive: %s" % e)
    sys.exit(2)
