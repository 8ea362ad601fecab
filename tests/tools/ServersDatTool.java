// Writes the servers.dat fixtures the way the game does (DataOutputStream, modified UTF-8), and
// dumps any servers.dat with DataInputStream.readUTF, which refuses what the game could not read.
//
//   java ServersDatTool.java gen <folder>
//   java ServersDatTool.java dump <file>...   (the dumps apart by a form feed, which no dump holds)

import java.io.*;
import java.nio.file.*;
import java.util.zip.*;

public class ServersDatTool {
    public static void main(String[] args) throws Exception {
        if (args.length == 2 && args[0].equals("gen")) generate(Paths.get(args[1]));
        else if (args.length >= 2 && args[0].equals("dump")) {
            for (int i = 1; i < args.length; i++) {
                if (i > 1) System.out.print('\f');
                dump(Paths.get(args[i]));
            }
        } else { System.err.println("usage: gen <folder> | dump <file>..."); System.exit(2); }
    }

    // ---- writing

    interface Body { void write(DataOutputStream out) throws IOException; }

    static byte[] file(Body root) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        DataOutputStream out = new DataOutputStream(bytes);
        out.writeByte(10);
        out.writeUTF("");
        root.write(out);
        out.writeByte(0);
        return bytes.toByteArray();
    }

    static void string(DataOutputStream out, String name, String value) throws IOException {
        out.writeByte(8); out.writeUTF(name); out.writeUTF(value);
    }

    static void server(DataOutputStream out, String name, String ip) throws IOException {
        string(out, "name", name); string(out, "ip", ip); out.writeByte(0);
    }

    static void serversList(DataOutputStream out, int count) throws IOException {
        out.writeByte(9); out.writeUTF("servers"); out.writeByte(10); out.writeInt(count);
    }

    static void generate(Path folder) throws Exception {
        Files.createDirectories(folder);
        byte[] plain = file(out -> {
            serversList(out, 3);
            server(out, "ZorvCraft", "play.example.test");
            string(out, "name", "Icon server");
            string(out, "ip", "icon.example.test:25570");
            string(out, "icon", java.util.Base64.getEncoder().encodeToString(png(64, 64)));
            out.writeByte(1); out.writeUTF("acceptTextures"); out.writeByte(1);
            out.writeByte(0);
            server(out, "Local", "127.0.0.1");
        });
        Files.write(folder.resolve("plain.dat"), plain);

        Files.write(folder.resolve("unicode.dat"), file(out -> {
            serversList(out, 4);
            server(out, "Caf\u00e9", "cafe.example.test");
            server(out, "\u4e2d\u6587\u670d\u52a1\u5668", "cjk.example.test");
            server(out, "Emoji \ud83d\ude00 here", "emoji.example.test");
            server(out, "Nul\u0000name", "nul.example.test");
        }));

        Files.write(folder.resolve("extra-root.dat"), file(out -> {
            out.writeByte(3); out.writeUTF("version"); out.writeInt(3);
            out.writeByte(10); out.writeUTF("meta");
            string(out, "owner", "\ud83d\ude80 rocket");
            out.writeByte(10); out.writeUTF("nested"); out.writeByte(2); out.writeUTF("s"); out.writeShort(-2); out.writeByte(0);
            out.writeByte(0);
            out.writeByte(12); out.writeUTF("ids"); out.writeInt(2); out.writeLong(Long.MIN_VALUE); out.writeLong(42);
            out.writeByte(9); out.writeUTF("weights"); out.writeByte(6); out.writeInt(3);
            out.writeLong(0x7ff8000000000001L); out.writeLong(0xfff0000000000abcL); out.writeDouble(1.5);
            out.writeByte(5); out.writeUTF("scale"); out.writeInt(0x7fc00123);
            out.writeByte(11); out.writeUTF("ints"); out.writeInt(2); out.writeInt(-1); out.writeInt(7);
            out.writeByte(7); out.writeUTF("blob"); out.writeInt(3); out.write(new byte[] {0, -1, 5});
            serversList(out, 2);
            server(out, "First", "a.example.test");
            string(out, "name", "Second \ud83d\ude00"); string(out, "ip", "b.example.test");
            out.writeByte(4); out.writeUTF("lastSeen"); out.writeLong(1234567890123L);
            out.writeByte(0);
            out.writeByte(1); out.writeUTF("after"); out.writeByte(-7);
        }));

        Files.write(folder.resolve("dupes.dat"), file(out -> {
            serversList(out, 3);
            server(out, "Spaced", "  host.example.test  ");
            server(out, "Blank", "   ");
            out.writeByte(3); out.writeUTF("ip"); out.writeInt(5); out.writeByte(0);
            serversList(out, 1);
            server(out, "Second list", "second.example.test");
        }));

        Files.write(folder.resolve("empty-list.dat"), file(out -> {
            out.writeByte(9); out.writeUTF("servers"); out.writeByte(0); out.writeInt(0);
        }));

        Files.write(folder.resolve("deep.dat"), deep(64));
        Files.write(folder.resolve("deep-65.dat"), deep(65));

        ByteArrayOutputStream zipped = new ByteArrayOutputStream();
        try (GZIPOutputStream gz = new GZIPOutputStream(zipped)) { gz.write(plain); }
        Files.write(folder.resolve("gz.dat"), zipped.toByteArray());
    }

    // A root whose payload is level 1 and whose innermost payload is at `levels`.
    static byte[] deep(int levels) throws IOException {
        return file(out -> {
            serversList(out, 1);
            server(out, "Deep", "deep.example.test");
            for (int level = 2; level < levels; level++) { out.writeByte(10); out.writeUTF("d"); }
            out.writeByte(1); out.writeUTF("leaf"); out.writeByte(1);
            for (int level = 2; level < levels; level++) out.writeByte(0);
        });
    }

    static byte[] png(int width, int height) throws IOException {
        ByteArrayOutputStream raw = new ByteArrayOutputStream();
        for (int y = 0; y < height; y++) {
            raw.write(0);
            for (int x = 0; x < width; x++) { raw.write(x * 4); raw.write(y * 4); raw.write(160); raw.write(255); }
        }
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        out.write(new byte[] {(byte) 0x89, 'P', 'N', 'G', 13, 10, 26, 10});
        ByteArrayOutputStream header = new ByteArrayOutputStream();
        DataOutputStream h = new DataOutputStream(header);
        h.writeInt(width); h.writeInt(height); h.writeByte(8); h.writeByte(6); h.writeByte(0); h.writeByte(0); h.writeByte(0);
        chunk(out, "IHDR", header.toByteArray());
        ByteArrayOutputStream compressed = new ByteArrayOutputStream();
        try (DeflaterOutputStream z = new DeflaterOutputStream(compressed)) { z.write(raw.toByteArray()); }
        chunk(out, "IDAT", compressed.toByteArray());
        chunk(out, "IEND", new byte[0]);
        return out.toByteArray();
    }

    static void chunk(ByteArrayOutputStream out, String type, byte[] data) throws IOException {
        DataOutputStream d = new DataOutputStream(out);
        d.writeInt(data.length);
        byte[] name = type.getBytes("US-ASCII");
        d.write(name); d.write(data);
        CRC32 crc = new CRC32(); crc.update(name); crc.update(data);
        d.writeInt((int) crc.getValue());
    }

    // ---- dumping

    static void dump(Path path) throws Exception {
        DataInputStream in = new DataInputStream(new ByteArrayInputStream(Files.readAllBytes(path)));
        if (in.readByte() != 10) throw new IOException("not a compound");
        in.readUTF();
        StringBuilder out = new StringBuilder();
        payload(in, 10, out, "");
        System.out.print(out);
    }

    static String quote(String text) {
        StringBuilder out = new StringBuilder("\"");
        for (char c : text.toCharArray()) {
            if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') out.append(c);
            else out.append(String.format("\\u%04x", (int) c));
        }
        return out.append('"').toString();
    }

    static void payload(DataInputStream in, int id, StringBuilder out, String indent) throws IOException {
        switch (id) {
            case 1: out.append("byte ").append(in.readByte()); break;
            case 2: out.append("short ").append(in.readShort()); break;
            case 3: out.append("int ").append(in.readInt()); break;
            case 4: out.append("long ").append(in.readLong()); break;
            case 5: out.append("float 0x").append(Integer.toHexString(in.readInt())); break;
            case 6: out.append("double 0x").append(Long.toHexString(in.readLong())); break;
            case 7: { int n = in.readInt(); out.append("bytes ["); for (int i = 0; i < n; i++) out.append(i > 0 ? " " : "").append(in.readByte()); out.append(']'); break; }
            case 8: out.append("string ").append(quote(in.readUTF())); break;
            case 9: {
                int element = in.readByte(); int n = in.readInt();
                out.append("list of ").append(element).append(" [\n");
                for (int i = 0; i < n; i++) { out.append(indent).append("  "); payload(in, element, out, indent + "  "); out.append('\n'); }
                out.append(indent).append(']');
                break;
            }
            case 10: {
                out.append("{\n");
                while (true) {
                    int tag = in.readByte();
                    if (tag == 0) break;
                    out.append(indent).append("  ").append(quote(in.readUTF())).append(": ");
                    payload(in, tag, out, indent + "  ");
                    out.append('\n');
                }
                out.append(indent).append('}');
                break;
            }
            case 11: { int n = in.readInt(); out.append("ints ["); for (int i = 0; i < n; i++) out.append(i > 0 ? " " : "").append(in.readInt()); out.append(']'); break; }
            case 12: { int n = in.readInt(); out.append("longs ["); for (int i = 0; i < n; i++) out.append(i > 0 ? " " : "").append(in.readLong()); out.append(']'); break; }
            default: throw new IOException("tag id " + id);
        }
    }
}
