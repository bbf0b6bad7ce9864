//! The little of ELF the package needs: reading a section out of a library or
//! object, and writing the one small object that exports the macro table.

/// The bytes of section `name` of a 64-bit little-endian ELF file, if it has one.
pub fn section<'a>(file: &'a [u8], name: &str) -> Option<&'a [u8]> {
    if file.len() < 64 || &file[..4] != b"\x7fELF" || file[4] != 2 || file[5] != 1 {
        return None;
    }
    let shoff = u64_at(file, 0x28)? as usize;
    let entsize = u16_at(file, 0x3a)? as usize;
    let count = u16_at(file, 0x3c)? as usize;
    let names_index = u16_at(file, 0x3e)? as usize;
    if entsize < 64 {
        return None;
    }
    let header = |i: usize| -> Option<(u32, usize, usize)> {
        let at = shoff.checked_add(i.checked_mul(entsize)?)?;
        let name = u32_at(file, at)?;
        let offset = u64_at(file, at + 0x18)? as usize;
        let size = u64_at(file, at + 0x20)? as usize;
        Some((name, offset, size))
    };
    let (_, names_offset, names_size) = header(names_index)?;
    let names = file.get(names_offset..names_offset.checked_add(names_size)?)?;
    for i in 0..count {
        let (name_at, offset, size) = header(i)?;
        let rest = names.get(name_at as usize..)?;
        let end = rest.iter().position(|&b| b == 0)?;
        if &rest[..end] == name.as_bytes() {
            return file.get(offset..offset.checked_add(size)?);
        }
    }
    None
}

/// The compiler version string at the head of crate metadata (the `.rustc`
/// section), such as `rustc 1.95.0 (59807616e 2026-04-14)`.
pub fn metadata_rustc_version(metadata: &[u8]) -> Option<String> {
    // A library's section wraps the metadata in a header of its own; both
    // headers are the magic, a format byte and a 64-bit length or position.
    let mut at = 0;
    while metadata.get(at..at + 7) == Some(b"rust\0\0\0") {
        at += 16;
    }
    let (len, read) = leb128(metadata.get(at..)?)?;
    let text = metadata.get(at + read..at + read + len)?;
    let text = std::str::from_utf8(text).ok()?;
    text.starts_with("rustc ").then(|| text.to_string())
}

fn leb128(bytes: &[u8]) -> Option<(usize, usize)> {
    let mut value = 0usize;
    for (i, &b) in bytes.iter().enumerate().take(4) {
        value |= ((b & 0x7f) as usize) << (7 * i);
        if b & 0x80 == 0 {
            return Some((value, i + 1));
        }
    }
    None
}

/// A relocatable x86-64 object that defines `symbol`, a global 16-byte data
/// object holding a pointer to `target` and then `count`: the macro table
/// header, under the name that carries the crate id of this very build.
pub fn table_header_object(symbol: &str, target: &str, count: u64) -> Vec<u8> {
    const DATA: &str = ".data.rel.ro.vornic_table_header";
    let mut shstrtab = vec![0u8];
    let mut shname = |name: &str| {
        let at = shstrtab.len() as u32;
        shstrtab.extend_from_slice(name.as_bytes());
        shstrtab.push(0);
        at
    };
    let names = [
        shname(DATA),
        shname(&format!(".rela{DATA}")),
        shname(".symtab"),
        shname(".strtab"),
        shname(".shstrtab"),
        shname(".note.GNU-stack"),
    ];
    let strtab = [b"\0", symbol.as_bytes(), b"\0", target.as_bytes(), b"\0"].concat();
    let target_name = 2 + symbol.len() as u32;

    let mut data = vec![0u8; 8];
    data.extend_from_slice(&count.to_le_bytes());

    // One R_X86_64_64 relocation at offset 0 against symbol 2 (`target`).
    let mut rela = Vec::new();
    rela.extend_from_slice(&0u64.to_le_bytes());
    rela.extend_from_slice(&((2u64 << 32) | 1).to_le_bytes());
    rela.extend_from_slice(&0i64.to_le_bytes());

    let mut symtab = vec![0u8; 24];
    push_symbol(&mut symtab, 1, 0x11, 1, 16); // GLOBAL OBJECT in section 1
    push_symbol(&mut symtab, target_name, 0x10, 0, 0); // GLOBAL NOTYPE, undefined

    let mut out = vec![0u8; 64];
    let data_at = place(&mut out, &data);
    let rela_at = place(&mut out, &rela);
    let symtab_at = place(&mut out, &symtab);
    let strtab_at = place(&mut out, &strtab);
    let shstrtab_at = place(&mut out, &shstrtab);
    let note_at = out.len() as u64;
    let shoff = place(&mut out, &[]);

    // Section headers: name, type, flags, offset, size, link, info, align, entsize.
    let headers: [(u32, u32, u64, u64, u64, u32, u32, u64, u64); 7] = [
        (0, 0, 0, 0, 0, 0, 0, 0, 0),
        (names[0], 1, 0x3, data_at, 16, 0, 0, 8, 0),
        (names[1], 4, 0x40, rela_at, rela.len() as u64, 3, 1, 8, 24),
        (names[2], 2, 0, symtab_at, symtab.len() as u64, 4, 1, 8, 24),
        (names[3], 3, 0, strtab_at, strtab.len() as u64, 0, 0, 1, 0),
        (names[4], 3, 0, shstrtab_at, shstrtab.len() as u64, 0, 0, 1, 0),
        (names[5], 1, 0, note_at, 0, 0, 0, 1, 0),
    ];
    for (name, kind, flags, offset, size, link, info, align, entsize) in headers {
        out.extend_from_slice(&name.to_le_bytes());
        out.extend_from_slice(&kind.to_le_bytes());
        out.extend_from_slice(&flags.to_le_bytes());
        out.extend_from_slice(&0u64.to_le_bytes());
        out.extend_from_slice(&offset.to_le_bytes());
        out.extend_from_slice(&size.to_le_bytes());
        out.extend_from_slice(&link.to_le_bytes());
        out.extend_from_slice(&info.to_le_bytes());
        out.extend_from_slice(&align.to_le_bytes());
        out.extend_from_slice(&entsize.to_le_bytes());
    }

    let ident = [0x7f, b'E', b'L', b'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0];
    let mut header = ident.to_vec();
    header.extend_from_slice(&1u16.to_le_bytes()); // relocatable
    header.extend_from_slice(&62u16.to_le_bytes()); // x86-64
    header.extend_from_slice(&1u32.to_le_bytes());
    header.extend_from_slice(&0u64.to_le_bytes()); // entry
    header.extend_from_slice(&0u64.to_le_bytes()); // program headers
    header.extend_from_slice(&shoff.to_le_bytes());
    header.extend_from_slice(&0u32.to_le_bytes());
    for half in [64u16, 0, 0, 64, headers.len() as u16, 5] {
        header.extend_from_slice(&half.to_le_bytes());
    }
    out[..64].copy_from_slice(&header);
    out
}

/// Appends `bytes` at the next 8-byte boundary; returns where they start.
fn place(out: &mut Vec<u8>, bytes: &[u8]) -> u64 {
    while out.len() % 8 != 0 {
        out.push(0);
    }
    let at = out.len() as u64;
    out.extend_from_slice(bytes);
    at
}

fn push_symbol(symtab: &mut Vec<u8>, name: u32, info: u8, section: u16, size: u64) {
    symtab.extend_from_slice(&name.to_le_bytes());
    symtab.push(info);
    symtab.push(0);
    symtab.extend_from_slice(&section.to_le_bytes());
    symtab.extend_from_slice(&0u64.to_le_bytes());
    symtab.extend_from_slice(&size.to_le_bytes());
}

fn u16_at(b: &[u8], at: usize) -> Option<u16> {
    Some(u16::from_le_bytes(b.get(at..at + 2)?.try_into().ok()?))
}

fn u32_at(b: &[u8], at: usize) -> Option<u32> {
    Some(u32::from_le_bytes(b.get(at..at + 4)?.try_into().ok()?))
}

fn u64_at(b: &[u8], at: usize) -> Option<u64> {
    Some(u64::from_le_bytes(b.get(at..at + 8)?.try_into().ok()?))
}
