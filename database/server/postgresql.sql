-- Stored code of the enterprise database on PostgreSQL (after the tables).
-- Session state lives in the server session as custom settings:
--   r20.nls_date_format            NLS_DATE_FORMAT of the session
--   r20.korva__pkg_korva__empresa  KORVA.PKG_KORVA's company
-- Package routine SCHEMA.PKG.ROUTINE is schema.pkg__routine.

CREATE FUNCTION korva.usuario_sessao() RETURNS varchar LANGUAGE sql STABLE
AS $$ SELECT upper(session_user::text)::varchar $$;

-- Run by the driver when a session opens: the session's private key list
-- (KORVA.CLAUSULA_IN, as Oracle's global temporary table) and Oracle's defaults.
CREATE FUNCTION korva.inicia_sessao() RETURNS void LANGUAGE plpgsql
SET client_min_messages = warning
AS $$
BEGIN
    CREATE TEMP TABLE IF NOT EXISTS korva__clausula_in (
        chave    numeric(9) NOT NULL,
        numero   numeric,
        data     timestamp(0),
        caracter varchar(4000)
    );
    CREATE INDEX IF NOT EXISTS korva__clausula_in_numero ON pg_temp.korva__clausula_in (chave, numero);
    CREATE INDEX IF NOT EXISTS korva__clausula_in_caracter ON pg_temp.korva__clausula_in (chave, caracter);
    -- Used after SET ROLE; no other session ever sees it.
    GRANT ALL ON pg_temp.korva__clausula_in TO PUBLIC;
    -- Owned by the role the statements run under, which may then refresh its
    -- statistics (korva.analisa_chaves). A login outside the role keeps it.
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'korva_user') THEN
        IF pg_has_role(session_user, 'korva_user', 'MEMBER') THEN
            ALTER TABLE pg_temp.korva__clausula_in OWNER TO korva_user;
        END IF;
    END IF;
    PERFORM set_config('r20.nls_date_format', 'DD-MON-RR', false);
    PERFORM set_config('r20.korva__pkg_korva__empresa', '', false);
END
$$;

-- Statistics of the session's key lists, run by the driver before a query
-- that follows writes to them: the server never analyzes a temporary table
-- by itself, and without statistics it plans a list of a thousand OPs as a
-- handful of rows. Quiet where the session does not own the table.
CREATE FUNCTION korva.analisa_chaves() RETURNS void LANGUAGE plpgsql
SET client_min_messages = error
AS $$
BEGIN
    ANALYZE pg_temp.korva__clausula_in;
END
$$;

CREATE FUNCTION korva.set_nls_parameters() RETURNS void LANGUAGE sql
AS $$ SELECT set_config('r20.nls_date_format', 'DD/MM/YYYY', false); SELECT $$;

CREATE FUNCTION korva.pkg_korva__set_empresa(p_empresa numeric) RETURNS void LANGUAGE sql
AS $$ SELECT set_config('r20.korva__pkg_korva__empresa', coalesce(p_empresa::text, ''), false); SELECT $$;

CREATE FUNCTION korva.pkg_korva__get_empresa() RETURNS numeric LANGUAGE sql STABLE
AS $$ SELECT nullif(current_setting('r20.korva__pkg_korva__empresa', true), '')::numeric $$;

-- "EEE.SSSSS.DDMMAA": company (3 digits or more), SIF (5 digits when all
-- digits, else as written in capitals), slaughter date. Any argument missing: NULL.
CREATE FUNCTION korva_pcp.pkg_parametros__formata_cod_rastreabilidade(p_empresa numeric, p_sif varchar, p_data timestamp)
RETURNS varchar LANGUAGE plpgsql IMMUTABLE
AS $$
DECLARE
    s varchar := upper(btrim(p_sif));
BEGIN
    IF p_empresa IS NULL OR s IS NULL OR s = '' OR p_data IS NULL THEN
        RETURN NULL;
    END IF;
    IF s ~ '^[0-9]+$' THEN
        s := lpad(s, greatest(5, length(s)), '0');
    END IF;
    RETURN lpad(abs(round(p_empresa))::bigint::text, greatest(3, length(abs(round(p_empresa))::bigint::text)), '0')
           || '.' || s || '.' || to_char(p_data, 'DDMMYY');
END
$$;

-- Codes in the compact forms of older label printers: 14 digits (company,
-- SIF, date) or 11 digits (SIF, date; company from the argument).
CREATE FUNCTION korva_pcp.pkg_parametros__reformata_cod_rastreabilidade(p_empresa numeric, p_codigo varchar)
RETURNS varchar LANGUAGE plpgsql IMMUTABLE
AS $$
DECLARE
    c varchar := btrim(p_codigo);
BEGIN
    IF c IS NULL OR c = '' THEN
        RETURN NULL;
    END IF;
    IF c ~ '^[0-9]{14}$' THEN
        RETURN substr(c, 1, 3) || '.' || substr(c, 4, 5) || '.' || substr(c, 9, 6);
    END IF;
    IF c ~ '^[0-9]{11}$' AND p_empresa IS NOT NULL THEN
        RETURN lpad(abs(round(p_empresa))::bigint::text, greatest(3, length(abs(round(p_empresa))::bigint::text)), '0')
               || '.' || substr(c, 1, 5) || '.' || substr(c, 6, 6);
    END IF;
    RETURN c;
END
$$;

-- PBKDF2-HMAC-SHA256, the scheme of the stored password hashes.
CREATE FUNCTION sys.pbkdf2_sha256(p_senha bytea, p_sal bytea, p_iteracoes int, p_tamanho int)
RETURNS bytea LANGUAGE plpgsql IMMUTABLE STRICT
SET search_path = sys, pg_temp
AS $$
DECLARE
    resultado bytea := '';
    bloco int := 1;
    u bytea;
    t bit(256);
BEGIN
    WHILE length(resultado) < p_tamanho LOOP
        u := hmac(p_sal || int4send(bloco), p_senha, 'sha256');
        t := ('x' || encode(u, 'hex'))::bit(256);
        FOR i IN 2 .. p_iteracoes LOOP
            u := hmac(u, p_senha, 'sha256');
            t := t # ('x' || encode(u, 'hex'))::bit(256);
        END LOOP;
        resultado := resultado
            || int8send(substring(t from 1 for 64)::bit(64)::bigint)
            || int8send(substring(t from 65 for 64)::bit(64)::bigint)
            || int8send(substring(t from 129 for 64)::bit(64)::bigint)
            || int8send(substring(t from 193 for 64)::bit(64)::bigint);
        bloco := bloco + 1;
    END LOOP;
    RETURN substring(resultado from 1 for p_tamanho);
END
$$;

-- SET ROLE ... IDENTIFIED BY: the role's password checked against its stored
-- hash for the session's user; raises Oracle's error otherwise. The driver
-- sets the role after it. Runs as the owner: users never read sys.roles.
CREATE FUNCTION sys.verifica_papel(p_papel varchar, p_senha varchar) RETURNS void LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = sys, pg_temp
AS $$
DECLARE
    r record;
    papel varchar := upper(btrim(p_papel));
BEGIN
    SELECT ro.password_salt, ro.password_hash, ro.iterations INTO r
      FROM sys.roles ro JOIN sys.role_privs p ON p.granted_role = ro.role
     WHERE ro.role = papel AND p.grantee = upper(session_user::text);
    IF NOT FOUND THEN
        RAISE EXCEPTION 'ORA-01924: role ''%'' not granted or does not exist', papel;
    END IF;
    IF r.password_hash IS NOT NULL AND (p_senha IS NULL OR
        pbkdf2_sha256(convert_to(p_senha, 'UTF8'), r.password_salt, r.iterations::int, length(r.password_hash))
            <> r.password_hash) THEN
        RAISE EXCEPTION 'ORA-01979: missing or invalid password for role ''%''', papel;
    END IF;
END
$$;
REVOKE ALL ON FUNCTION sys.verifica_papel(varchar, varchar) FROM PUBLIC;
