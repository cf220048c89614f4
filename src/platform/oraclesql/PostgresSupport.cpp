// The support schema of the PostgreSQL target: the functions its text calls,
// with Oracle's meaning ('' is NULL, numbers print as Oracle prints them,
// errors carry the ORA- text). Session state comes from custom settings:
// r20.nls_date_format, r20.username, r20.clock_offset. Every function here
// only reads, so all are PARALLEL SAFE: parallel workers get the leader's
// settings (custom ones too), session user and statement start.
#include "platform/oraclesql/Translator.h"

namespace r20::oraclesql {

// Returns a constant script that can be run again, since the schema uses IF NOT EXISTS and the
// functions OR REPLACE. PostgreSQL will not replace a function whose return type or parameter
// names changed; such an edit needs a DROP first. Overloads are chosen by argument type, which is
// how ora.tc or ora.trunc treats numbers, dates and text differently. STRICT functions give NULL
// for a NULL argument without running; ora.concat and ora.replace are not STRICT because there a
// NULL counts as empty text.
std::string postgresSupportSql() {
    // A raw literal, so backslashes in the patterns reach PostgreSQL unchanged. Some traced
    // results: num_to_char(1234.5, '9,990.00') has width 8 and pads '1,234.50' to nine characters,
    // leaving room for a sign, while 12345 exceeds the four digit slots and gives nine '#'.
    // substr('ORACLE', -2) starts at 6 - 2 + 1 = 5 and returns 'LE'. cast_number(123.456, 5, 2)
    // gives 123.46, but 1234.5 has four integer digits where 5 - 2 = 3 fit, so it raises
    // ORA-01438. add_months keeps month ends: 31 January 2023 plus 1 is 28 February.
    return R"SQL(
CREATE SCHEMA IF NOT EXISTS ora;
SET check_function_bodies = off;  -- bodies call functions defined further down

-- Session state, with Oracle's defaults.
CREATE OR REPLACE FUNCTION ora.nls_date_format() RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$
  SELECT coalesce(nullif(current_setting('r20.nls_date_format', true), ''), 'DD-MON-RR') $$;

CREATE OR REPLACE FUNCTION ora.user() RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$
  SELECT coalesce(nullif(current_setting('r20.username', true), ''), upper(session_user::text)) $$;

-- One value per statement, whole seconds, on the server's clock (plus the session's offset).
CREATE OR REPLACE FUNCTION ora.sysdate() RETURNS timestamp(0) LANGUAGE sql STABLE PARALLEL SAFE AS $$
  SELECT date_trunc('second', statement_timestamp()::timestamp
         + make_interval(secs => coalesce(nullif(current_setting('r20.clock_offset', true), ''), '0')::double precision))::timestamp(0) $$;

-- Oracle's date format model in PostgreSQL's words (same elements, RR read as a two-digit year).
CREATE OR REPLACE FUNCTION ora.pg_date_format(fmt text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$
  SELECT replace(replace(upper(fmt), 'RRRR', 'YYYY'), 'RR', 'YY') $$;

-- Numbers as Oracle's TO_CHAR(n) writes them: '.5', '-1.25', '100'.
CREATE OR REPLACE FUNCTION ora.num_to_char(n numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$
  SELECT regexp_replace(trim_scale(n)::text, '^(-?)0\.', '\1.') $$;

-- TO_CHAR(n, fmt) for the elements 9 0 . , D G FM S MI $; too many integer digits print as '#'.
CREATE OR REPLACE FUNCTION ora.num_to_char(n numeric, fmt_in text) RETURNS text LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE STRICT AS $$
DECLARE
  fmt text := upper(fmt_in);
  fm boolean := false; sign_lead boolean := false; sign_trail boolean := false; minus_trail boolean := false;
  dollar boolean := false; point boolean := false;
  int_pos text := ''; frac_pos text := '';
  i int := 1; c text; n_frac int; r numeric; int_str text; frac_str text; slots int; width int;
  zero_from int; int_part text := ''; digit_idx int; printing boolean := true; k int; neg boolean; body text; res text;
BEGIN
  IF left(fmt, 2) = 'FM' THEN fm := true; i := 3; END IF;
  IF substr(fmt, i, 1) = 'S' THEN sign_lead := true; i := i + 1; END IF;
  WHILE i <= length(fmt) LOOP
    c := substr(fmt, i, 1);
    IF c IN ('9', '0') THEN
      IF point THEN frac_pos := frac_pos || c; ELSE int_pos := int_pos || c; END IF;
    ELSIF c IN (',', 'G') AND NOT point THEN int_pos := int_pos || ',';
    ELSIF c IN ('.', 'D') AND NOT point THEN point := true;
    ELSIF c = '$' AND NOT dollar THEN dollar := true;
    ELSIF c = 'S' AND i = length(fmt) AND NOT sign_lead THEN sign_trail := true;
    ELSIF c = 'M' AND i + 1 = length(fmt) AND substr(fmt, i + 1, 1) = 'I' AND NOT sign_lead THEN minus_trail := true; i := i + 1;
    ELSE RAISE EXCEPTION 'ORA-01481: invalid number format model' USING ERRCODE = '22023';
    END IF;
    i := i + 1;
  END LOOP;
  n_frac := length(frac_pos);
  r := round(n, n_frac);
  int_str := trunc(abs(r))::text;
  IF int_str = '0' THEN int_str := ''; END IF;
  frac_str := CASE WHEN n_frac > 0 THEN substr(to_char(abs(r) - trunc(abs(r)), 'FM0.' || repeat('0', n_frac)), 3) ELSE '' END;
  slots := length(replace(int_pos, ',', ''));
  width := length(int_pos) + CASE WHEN point THEN 1 ELSE 0 END + n_frac + CASE WHEN dollar THEN 1 ELSE 0 END;
  IF length(int_str) > slots THEN RETURN repeat('#', width + 1); END IF;
  zero_from := coalesce(nullif(position('0' in int_pos), 0), length(int_pos) + 1);
  IF int_str = '' AND n_frac = 0 AND slots > 0 THEN int_str := '0'; END IF;
  digit_idx := length(int_str);
  FOR k IN REVERSE length(int_pos)..1 LOOP
    c := substr(int_pos, k, 1);
    IF c = ',' THEN
      IF printing AND (digit_idx >= 1 OR zero_from < k) THEN int_part := ',' || int_part; END IF;
      CONTINUE;
    END IF;
    IF digit_idx >= 1 THEN int_part := substr(int_str, digit_idx, 1) || int_part; digit_idx := digit_idx - 1;
    ELSIF k >= zero_from THEN int_part := '0' || int_part;
    ELSE printing := false;
    END IF;
  END LOOP;
  IF fm THEN
    k := n_frac;
    WHILE k > 0 AND substr(frac_pos, k, 1) = '9' AND substr(frac_str, k, 1) = '0' LOOP k := k - 1; END LOOP;
    frac_str := left(frac_str, k);
  END IF;
  neg := r < 0;
  body := CASE WHEN dollar THEN '$' ELSE '' END || int_part || CASE WHEN point THEN '.' || frac_str ELSE '' END;
  IF sign_lead THEN res := CASE WHEN neg THEN '-' ELSE '+' END || body;
  ELSIF sign_trail THEN res := body || CASE WHEN neg THEN '-' ELSE '+' END;
  ELSIF minus_trail THEN res := body || CASE WHEN neg THEN '-' WHEN fm THEN '' ELSE ' ' END;
  ELSE res := CASE WHEN neg THEN '-' ELSE '' END || body;
  END IF;
  IF NOT fm AND length(res) < width + 1 THEN res := lpad(res, width + 1); END IF;
  RETURN nullif(res, '');
END $$;

CREATE OR REPLACE FUNCTION ora.date_to_char(d timestamp, fmt text) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE STRICT AS $$
  SELECT nullif(to_char(d, ora.pg_date_format(fmt)), '') $$;
CREATE OR REPLACE FUNCTION ora.date_to_char(d timestamp) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE STRICT AS $$
  SELECT ora.date_to_char(d, ora.nls_date_format()) $$;

-- Text as Oracle converts a value implicitly (|| and the text functions).
CREATE OR REPLACE FUNCTION ora.tc(v text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT nullif(v, '') $$;
CREATE OR REPLACE FUNCTION ora.tc(v numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ora.num_to_char(v) $$;
CREATE OR REPLACE FUNCTION ora.tc(v timestamp) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT ora.date_to_char(v) $$;

CREATE OR REPLACE FUNCTION ora.to_char(v numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT ora.num_to_char(v) $$;
CREATE OR REPLACE FUNCTION ora.to_char(v numeric, fmt text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT ora.num_to_char(v, fmt) $$;
CREATE OR REPLACE FUNCTION ora.to_char(v timestamp) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE STRICT AS $$ SELECT ora.date_to_char(v) $$;
CREATE OR REPLACE FUNCTION ora.to_char(v timestamp, fmt text) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE STRICT AS $$ SELECT ora.date_to_char(v, fmt) $$;
CREATE OR REPLACE FUNCTION ora.to_char(v text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(v, '') $$;
CREATE OR REPLACE FUNCTION ora.to_char(v text, fmt text) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE STRICT AS $$
  SELECT ora.num_to_char(ora.to_number(v), fmt) $$;

-- Text compared with a parameter: a number when the bound value is one (ORA-01722 if not numeric).
CREATE OR REPLACE FUNCTION ora.tn(v text, p numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ora.to_number(v) $$;
CREATE OR REPLACE FUNCTION ora.tn(v text, p text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT v $$;
CREATE OR REPLACE FUNCTION ora.tn(v text, p timestamp) RETURNS timestamp LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT ora.to_date(v) $$;

-- A parameter compared with a text column.
CREATE OR REPLACE FUNCTION ora.param_text(v text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT nullif(v, '') $$;
CREATE OR REPLACE FUNCTION ora.param_text(v numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ora.num_to_char(v) $$;

CREATE OR REPLACE FUNCTION ora.concat(VARIADIC parts text[]) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT nullif(array_to_string(parts, ''), '') $$;

-- TO_NUMBER: blanks around, sign, digits, point, exponent; anything else is ORA-01722.
CREATE OR REPLACE FUNCTION ora.to_number(v text) RETURNS numeric LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
  IF v IS NULL OR v = '' THEN RETURN NULL; END IF;
  IF v !~ '^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$' THEN
    RAISE EXCEPTION 'ORA-01722: invalid number' USING ERRCODE = '22P02';
  END IF;
  RETURN btrim(v)::numeric;
END $$;
CREATE OR REPLACE FUNCTION ora.to_number(v numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT v $$;
CREATE OR REPLACE FUNCTION ora.to_number(v text, fmt text) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT ora.to_number(CASE WHEN upper(fmt) ~ '[,G]' THEN replace(v, ',', '') ELSE v END) $$;

-- TO_DATE in the session's format; a DATE value (ISO text) is read back as it is.
-- Read at offset +00 and taken back at UTC: a session's TimeZone would move a
-- wall time its DST skips (midnight of 04/11/2018 in Sao Paulo came out 01:00).
-- So the result depends on the arguments alone.
CREATE OR REPLACE FUNCTION ora.to_date(v text, fmt text) RETURNS timestamp(0) LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
  IF v IS NULL OR v = '' OR fmt IS NULL THEN RETURN NULL; END IF;
  BEGIN
    RETURN (to_timestamp('+00 ' || v, 'TZH ' || ora.pg_date_format(fmt)) AT TIME ZONE 'UTC')::timestamp(0);
  EXCEPTION WHEN others THEN
    IF v ~ '^\d{4}-\d{2}-\d{2}([ T]\d{2}:\d{2}(:\d{2}(\.\d+)?)?)?$' THEN RETURN v::timestamp(0); END IF;
    RAISE EXCEPTION 'ORA-01861: literal does not match format string' USING ERRCODE = '22007';
  END;
END $$;
CREATE OR REPLACE FUNCTION ora.to_date(v text) RETURNS timestamp(0) LANGUAGE sql STABLE PARALLEL SAFE AS $$
  SELECT ora.to_date(v, ora.nls_date_format()) $$;
CREATE OR REPLACE FUNCTION ora.to_date(v timestamp) RETURNS timestamp(0) LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT v::timestamp(0) $$;
CREATE OR REPLACE FUNCTION ora.to_date(v timestamp, fmt text) RETURNS timestamp(0) LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT v::timestamp(0) $$;

CREATE OR REPLACE FUNCTION ora.div(a numeric, b numeric) RETURNS numeric LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
  IF a IS NULL OR b IS NULL THEN RETURN NULL; END IF;
  IF b = 0 THEN RAISE EXCEPTION 'ORA-01476: divisor is equal to zero' USING ERRCODE = '22012'; END IF;
  RETURN trim_scale(round(a / b, 38 - greatest(0, length(trunc(abs(a / b))::text))));
END $$;

-- The text writes + - * on numeric as they are (exact); these serve callers that name them.
CREATE OR REPLACE FUNCTION ora.add(a numeric, b numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT a + b $$;
CREATE OR REPLACE FUNCTION ora.sub(a numeric, b numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT a - b $$;
CREATE OR REPLACE FUNCTION ora.mul(a numeric, b numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT a * b $$;

CREATE OR REPLACE FUNCTION ora.mod(a numeric, b numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$
  SELECT CASE WHEN b = 0 THEN a ELSE mod(a, b) END $$;
CREATE OR REPLACE FUNCTION ora.round(a numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT round(a) $$;
CREATE OR REPLACE FUNCTION ora.round(a numeric, p numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT round(a, trunc(p)::int) $$;
CREATE OR REPLACE FUNCTION ora.trunc_num(a numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT trunc(a) $$;
CREATE OR REPLACE FUNCTION ora.trunc_num(a numeric, p numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT trunc(a, trunc(p)::int) $$;

-- TRUNC(date, fmt): DD (default), MM/MON/MONTH, YYYY/YEAR/YY/RR, HH/HH24, MI, D/DY/DAY (week from Sunday).
CREATE OR REPLACE FUNCTION ora.trunc_date(d timestamp, fmt text) RETURNS timestamp(0) LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE STRICT AS $$
DECLARE f text := upper(fmt);
BEGIN
  IF f IN ('DD', 'DDD', 'J') THEN RETURN date_trunc('day', d);
  ELSIF f IN ('MM', 'MON', 'MONTH', 'RM') THEN RETURN date_trunc('month', d);
  ELSIF f IN ('YYYY', 'YYY', 'YY', 'Y', 'YEAR', 'SYYYY', 'RR', 'RRRR') THEN RETURN date_trunc('year', d);
  ELSIF f IN ('HH', 'HH12', 'HH24') THEN RETURN date_trunc('hour', d);
  ELSIF f = 'MI' THEN RETURN date_trunc('minute', d);
  ELSIF f IN ('D', 'DY', 'DAY') THEN RETURN date_trunc('day', d) - make_interval(days => extract(dow from d)::int);
  END IF;
  RAISE EXCEPTION 'ORA-01899: bad precision specifier' USING ERRCODE = '22023';
END $$;
CREATE OR REPLACE FUNCTION ora.trunc_date(d timestamp) RETURNS timestamp(0) LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT date_trunc('day', d) $$;
CREATE OR REPLACE FUNCTION ora.round_date(d timestamp) RETURNS timestamp(0) LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$
  SELECT date_trunc('day', d + interval '12 hours') $$;
CREATE OR REPLACE FUNCTION ora.round_date(d timestamp, fmt text) RETURNS timestamp(0) LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE STRICT AS $$
BEGIN
  IF upper(fmt) <> 'DD' THEN RAISE EXCEPTION 'ORA-01899: bad precision specifier' USING ERRCODE = '22023'; END IF;
  RETURN date_trunc('day', d + interval '12 hours');
END $$;
-- TRUNC whose argument's type only the value tells.
CREATE OR REPLACE FUNCTION ora.trunc(a numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT trunc(a) $$;
CREATE OR REPLACE FUNCTION ora.trunc(a numeric, p numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT trunc(a, trunc(p)::int) $$;
CREATE OR REPLACE FUNCTION ora.trunc(d timestamp) RETURNS timestamp(0) LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT date_trunc('day', d) $$;
CREATE OR REPLACE FUNCTION ora.trunc(d timestamp, fmt text) RETURNS timestamp(0) LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT ora.trunc_date(d, fmt) $$;
-- Text (and a parameter bound as text or NULL, whose type is unknown) is a NUMBER to TRUNC, as on Oracle.
CREATE OR REPLACE FUNCTION ora.trunc(a text) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT trunc(ora.to_number(a)) $$;
CREATE OR REPLACE FUNCTION ora.trunc(a text, p numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT trunc(ora.to_number(a), trunc(p)::int) $$;

CREATE OR REPLACE FUNCTION ora.upper(v text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(upper(v COLLATE "und-x-icu"), '') $$;
CREATE OR REPLACE FUNCTION ora.lower(v text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(lower(v COLLATE "und-x-icu"), '') $$;
CREATE OR REPLACE FUNCTION ora.initcap(v text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(initcap(v COLLATE "und-x-icu"), '') $$;

CREATE OR REPLACE FUNCTION ora.substr(s text, p numeric) RETURNS text LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE STRICT AS $$
DECLARE len int := length(s); pos int := trunc(p);
BEGIN
  IF pos = 0 THEN pos := 1; END IF;
  IF pos < 0 THEN pos := len + pos + 1; END IF;
  IF pos < 1 OR pos > len THEN RETURN NULL; END IF;
  RETURN nullif(substr(s, pos), '');
END $$;
CREATE OR REPLACE FUNCTION ora.substr(s text, p numeric, n numeric) RETURNS text LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE STRICT AS $$
DECLARE len int := length(s); pos int := trunc(p); cnt int := trunc(n);
BEGIN
  IF pos = 0 THEN pos := 1; END IF;
  IF pos < 0 THEN pos := len + pos + 1; END IF;
  IF pos < 1 OR pos > len OR cnt < 1 THEN RETURN NULL; END IF;
  RETURN nullif(substr(s, pos, cnt), '');
END $$;

CREATE OR REPLACE FUNCTION ora.instr(s text, sub text, p numeric, occ numeric) RETURNS numeric LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE STRICT AS $$
DECLARE pos int := trunc(p); o int := trunc(occ); len int := length(s); k int := 0; i int;
BEGIN
  IF o < 1 THEN RAISE EXCEPTION 'ORA-01428: argument ''%'' is out of range', o USING ERRCODE = '22023'; END IF;
  IF pos = 0 THEN RETURN 0; END IF;
  IF pos > 0 THEN
    i := pos;
    WHILE i <= len LOOP
      IF substr(s, i, length(sub)) = sub THEN k := k + 1; IF k = o THEN RETURN i; END IF; END IF;
      i := i + 1;
    END LOOP;
  ELSE
    i := len + pos + 1;
    WHILE i >= 1 LOOP
      IF substr(s, i, length(sub)) = sub THEN k := k + 1; IF k = o THEN RETURN i; END IF; END IF;
      i := i - 1;
    END LOOP;
  END IF;
  RETURN 0;
END $$;
CREATE OR REPLACE FUNCTION ora.instr(s text, sub text) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT ora.instr(s, sub, 1, 1) $$;
CREATE OR REPLACE FUNCTION ora.instr(s text, sub text, p numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT ora.instr(s, sub, p, 1) $$;
CREATE OR REPLACE FUNCTION ora.length(s text) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(length(s), 0) $$;

CREATE OR REPLACE FUNCTION ora.replace(s text, f text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT CASE WHEN nullif(f, '') IS NULL THEN nullif(s, '') ELSE nullif(replace(s, f, ''), '') END $$;
CREATE OR REPLACE FUNCTION ora.replace(s text, f text, t text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT CASE WHEN nullif(f, '') IS NULL THEN nullif(s, '') ELSE nullif(replace(s, f, coalesce(t, '')), '') END $$;
CREATE OR REPLACE FUNCTION ora.trim(s text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(btrim(s, ' '), '') $$;
CREATE OR REPLACE FUNCTION ora.ltrim(s text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(ltrim(s, ' '), '') $$;
CREATE OR REPLACE FUNCTION ora.ltrim(s text, c text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(ltrim(s, c), '') $$;
CREATE OR REPLACE FUNCTION ora.rtrim(s text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(rtrim(s, ' '), '') $$;
CREATE OR REPLACE FUNCTION ora.rtrim(s text, c text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(rtrim(s, c), '') $$;
CREATE OR REPLACE FUNCTION ora.lpad(s text, n numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(lpad(s, trunc(n)::int), '') $$;
CREATE OR REPLACE FUNCTION ora.lpad(s text, n numeric, p text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(lpad(s, trunc(n)::int, p), '') $$;
CREATE OR REPLACE FUNCTION ora.rpad(s text, n numeric) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(rpad(s, trunc(n)::int), '') $$;
CREATE OR REPLACE FUNCTION ora.rpad(s text, n numeric, p text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT nullif(rpad(s, trunc(n)::int, p), '') $$;

CREATE OR REPLACE FUNCTION ora.ceil(a numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT ceil(a) $$;
CREATE OR REPLACE FUNCTION ora.floor(a numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT floor(a) $$;
CREATE OR REPLACE FUNCTION ora.sign(a numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT sign(a) $$;
CREATE OR REPLACE FUNCTION ora.sqrt(a numeric) RETURNS numeric LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE STRICT AS $$
BEGIN
  IF a < 0 THEN RAISE EXCEPTION 'ORA-01428: argument ''%'' is out of range', ora.num_to_char(a) USING ERRCODE = '22023'; END IF;
  RETURN sqrt(a);
END $$;
CREATE OR REPLACE FUNCTION ora.power(a numeric, b numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT power(a, b) $$;

CREATE OR REPLACE FUNCTION ora.add_months(d timestamp, n numeric) RETURNS timestamp(0) LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$
  SELECT CASE WHEN d::date = (date_trunc('month', d) + interval '1 month - 1 day')::date
              THEN date_trunc('month', d + make_interval(months => trunc(n)::int)) + interval '1 month - 1 day' + d::time
              ELSE d + make_interval(months => trunc(n)::int) END $$;
CREATE OR REPLACE FUNCTION ora.last_day(d timestamp) RETURNS timestamp(0) LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$
  SELECT date_trunc('month', d) + interval '1 month - 1 day' + d::time $$;
CREATE OR REPLACE FUNCTION ora.date_add(d timestamp, n numeric) RETURNS timestamp(0) LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$
  SELECT (d + make_interval(secs => round(n * 86400)::double precision))::timestamp(0) $$;
CREATE OR REPLACE FUNCTION ora.date_diff(a timestamp, b timestamp) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$
  SELECT ora.div(extract(epoch from (a::timestamp(0) - b::timestamp(0))), 86400) $$;
-- A parameter plus days: its bound type decides (a date, a number, text read as a number).
CREATE OR REPLACE FUNCTION ora.padd(p timestamp, n numeric) RETURNS timestamp(0) LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT ora.date_add(p, n) $$;
CREATE OR REPLACE FUNCTION ora.padd(p numeric, n numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT p + n $$;
CREATE OR REPLACE FUNCTION ora.padd(p text, n numeric) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$ SELECT ora.to_number(p) + n $$;
-- CAST(x AS NUMBER(p, s)): rounded to s places; ORA-01438 when the integer part is too long.
CREATE OR REPLACE FUNCTION ora.cast_number(v numeric, p numeric, s numeric) RETURNS numeric LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE STRICT AS $$
DECLARE r numeric := round(v, s::int);
BEGIN
  IF r <> 0 AND floor(log(abs(r))) + 1 > p - s THEN
    RAISE EXCEPTION 'ORA-01438: value larger than specified precision allowed for this column' USING ERRCODE = '22003';
  END IF;
  RETURN r;
END $$;
-- CAST(x AS VARCHAR2(n)): at most n bytes, never half a character.
CREATE OR REPLACE FUNCTION ora.cast_text(v text, n numeric) RETURNS text LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE STRICT AS $$
DECLARE r text := left(v, n::int);
BEGIN
  WHILE octet_length(r) > n LOOP r := left(r, -1); END LOOP;
  RETURN nullif(r, '');
END $$;
-- ASCII: the first character's UTF-8 bytes read as one number.
CREATE OR REPLACE FUNCTION ora.ascii(v text) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE STRICT AS $$
  SELECT CASE WHEN v = '' THEN NULL
              ELSE ('x' || lpad(encode(convert_to(left(v, 1), 'UTF8'), 'hex'), 16, '0'))::bit(64)::bigint::numeric END $$;
)SQL";
}

}  // namespace r20::oraclesql
