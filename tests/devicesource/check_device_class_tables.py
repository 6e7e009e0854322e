"""The device plug-ins' class tables, read with ctypes from the staged files: names, class ids
and their order."""
import ctypes
import sys

stage = sys.argv[1]
TABLES = {
    "HikvisionSource": [
        ("Cx_Object<Cx_StreamDecodeApapter_Dev_Hikvision>", "{506958F6-918A-4a93-A00A-27BC3A633CDF}"),
        ("Cx_Object<Cx_StreamProtocolAdapter_Dev_Hikvision>", "{849AC42D-BDBF-4f2a-9D67-494E166D13EA}"),
        ("Cx_Object<Cx_CodecStreamDecoder>", "{9901202B-2ADF-42fb-864C-91949F686110}"),
    ],
    "DahuaSource": [
        ("Cx_Object<Cx_StreamDecodeApapter_Dev_DaHua>", "{45D53BE7-A68C-4c94-A4BC-34ACA378BFB4}"),
        ("Cx_Object<Cx_StreamProtocolAdapter_Dev_DaHua>", "{8DE5E443-A892-4846-828B-B10C2CE912DE}"),
    ],
}


class Entry(ctypes.Structure):
    _fields_ = [("type", ctypes.c_ubyte), ("pad", ctypes.c_ubyte * 7), ("name", ctypes.c_char_p),
                ("clsid", ctypes.c_char * 40), ("creator", ctypes.c_void_p), ("objects", ctypes.c_void_p),
                ("refs", ctypes.c_void_p)]


for plugin, want in TABLES.items():
    lib = ctypes.CDLL("%s/private/Codec/StreamCodec/StreamAdapter/%s/%s.so" % (stage, plugin, plugin))
    version, size = ctypes.c_int(0), ctypes.c_uint(80)
    table = (Entry * 8)()
    count = lib.pxGetClassEntryTable(ctypes.byref(version), ctypes.byref(size), table, 8)
    got = [(table[i].name.decode(), table[i].clsid.decode()) for i in range(count)]
    assert got == want, (plugin, got)
    assert all(table[i].type == 1 for i in range(count)), plugin
    print("class table ok:", plugin, count)
