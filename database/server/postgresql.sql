-- Stored code of the enterprise database on PostgreSQL (after the tables).
-- Session state lives in the server session as custom settings:
--   r20.nls_date_format            NLS_DATE_FORMAT of the session
--   r20.korva__pkg_korva__empresa  KORVA.PKG_KORVA's company
-- Package routine SCHEMA.PKG.ROUTINE is schema.pkg__routine.
-- What the statements call is PARALLEL SAFE (CREATE FUNCTION's default, UNSAFE,
-- keeps every plan off parallel workers); parallel workers see the leader's
-- custom settings. Whatever writes or sets state stays UNSAFE.

CREATE FUNCTION korva.usuario_sessao() RETURNS varchar LANGUAGE sql STABLE PARALLEL SAFE
AS $$ SELECT upper(session_user::text)::varchar $$;

-- Run by the driver when a session opens: Oracle's defaults of the session.
-- The session's key list (KORVA.CLAUSULA_IN) is kept by the module on the
-- client, so a session writes nothing here and runs on a read-only standby.
CREATE FUNCTION korva.inicia_sessao() RETURNS void LANGUAGE sql
AS $$
    SELECT set_config('r20.nls_date_format', 'DD-MON-RR', false);
    SELECT set_config('r20.korva__pkg_korva__empresa', '', false);
    SELECT
$$;
-- Statistics of a key list kept on the server: no longer one to analyze.
DROP FUNCTION IF EXISTS korva.analisa_chaves();

CREATE FUNCTION korva.set_nls_parameters() RETURNS void LANGUAGE sql
AS $$ SELECT set_config('r20.nls_date_format', 'DD/MM/YYYY', false); SELECT $$;

CREATE FUNCTION korva.pkg_korva__set_empresa(p_empresa numeric) RETURNS void LANGUAGE sql
AS $$ SELECT set_config('r20.korva__pkg_korva__empresa', coalesce(p_empresa::text, ''), false); SELECT $$;

CREATE FUNCTION korva.pkg_korva__get_empresa() RETURNS numeric LANGUAGE sql STABLE PARALLEL SAFE
AS $$ SELECT nullif(current_setting('r20.korva__pkg_korva__empresa', true), '')::numeric $$;

-- "EEE.SSSSS.DDMMAA": company (3 digits or more), SIF (5 digits when all
-- digits, else as written in capitals), slaughter date. Any argument missing: NULL.
CREATE FUNCTION korva_pcp.pkg_parametros__formata_cod_rastreabilidade(p_empresa numeric, p_sif varchar, p_data timestamp)
RETURNS varchar LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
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
RETURNS varchar LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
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

-- SET ROLE ... IDENTIFIED BY. A PostgreSQL role has no password of its own, so
-- the login is no member of korva_user: its password alone reads nothing. The
-- role is lent to the session's login only inside the one statement that
-- checks the role password (sys.habilita_papel), which sets the session's role
-- and takes the membership back before it ends; a membership still there at
-- commit fails the commit, so no other session of the login ever sees it.
--
-- The password never reaches the server (nor its log): the session asks for a
-- challenge (a fresh nonce kept where only these functions reach, with the
-- salt and iterations of the role's PBKDF2 verifier) and answers with
-- HMAC-SHA256(PBKDF2(password, salt, iterations), nonce). A nonce serves one
-- answer, right or wrong; an answer seen in a log is worth nothing afterwards.
CREATE TABLE sys.desafios_papel (
    pid    integer     NOT NULL PRIMARY KEY,
    inicio timestamptz NOT NULL,
    papel  varchar(30) NOT NULL,
    nonce  bytea       NOT NULL
);
CREATE TABLE sys.papeis_emprestados (
    usuario name NOT NULL,
    papel   name NOT NULL
);
REVOKE ALL ON sys.desafios_papel, sys.papeis_emprestados FROM PUBLIC;

-- The session's own start: a pid of an ended session may come again.
CREATE FUNCTION sys.inicio_sessao() RETURNS timestamptz LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$ SELECT backend_start FROM pg_stat_activity WHERE pid = pg_backend_pid() $$;

-- The role's verifier, for a role granted to the session's user; ORA-01924 otherwise.
CREATE FUNCTION sys.verificador_papel(p_papel varchar) RETURNS sys.roles LANGUAGE plpgsql STABLE
SET search_path = sys, pg_temp
AS $$
DECLARE
    r sys.roles;
BEGIN
    SELECT ro.* INTO r
      FROM sys.roles ro JOIN sys.role_privs p ON p.granted_role = ro.role
     WHERE ro.role = p_papel AND p.grantee = upper(session_user::text);
    IF NOT FOUND THEN
        RAISE EXCEPTION 'ORA-01924: role ''%'' not granted or does not exist', p_papel;
    END IF;
    RETURN r;
END
$$;

CREATE FUNCTION sys.desafio_papel(p_papel varchar, OUT sal text, OUT iteracoes integer, OUT tamanho integer,
                                  OUT nonce text)
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = sys, pg_temp
AS $$
DECLARE
    papel varchar := upper(btrim(p_papel));
    r sys.roles := sys.verificador_papel(papel);
    n bytea := gen_random_bytes(32);
BEGIN
    INSERT INTO sys.desafios_papel VALUES (pg_backend_pid(), sys.inicio_sessao(), papel, n)
        ON CONFLICT (pid) DO UPDATE SET inicio = EXCLUDED.inicio, papel = EXCLUDED.papel, nonce = EXCLUDED.nonce;
    sal := encode(r.password_salt, 'hex');
    iteracoes := r.iterations;
    tamanho := length(r.password_hash);
    nonce := encode(n, 'hex');
END
$$;

-- The answer to this session's challenge checked; the role then lent to the
-- login (sys.papeis_emprestados says so until sys.devolve_papel).
CREATE FUNCTION sys.empresta_papel(p_papel varchar, p_prova text) RETURNS name LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = sys, pg_temp
AS $$
DECLARE
    papel varchar := upper(btrim(p_papel));
    d record;
    desafiado boolean;
    r record;
BEGIN
    DELETE FROM sys.desafios_papel WHERE pid = pg_backend_pid() RETURNING * INTO d;
    desafiado := FOUND AND d.inicio = sys.inicio_sessao() AND d.papel = papel;
    r := sys.verificador_papel(papel);
    IF r.password_hash IS NOT NULL AND (NOT desafiado OR p_prova IS NULL OR p_prova !~ '^[0-9a-f]{64}$' OR
        hmac(d.nonce, r.password_hash, 'sha256') <> decode(p_prova, 'hex')) THEN
        RAISE EXCEPTION 'ORA-01979: missing or invalid password for role ''%''', papel;
    END IF;
    INSERT INTO sys.papeis_emprestados VALUES (session_user, lower(papel));
    EXECUTE format('GRANT %I TO %I', lower(papel), session_user);
    RETURN lower(papel);
END
$$;

CREATE FUNCTION sys.devolve_papel() RETURNS void LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = sys, pg_temp
AS $$
DECLARE
    r record;
BEGIN
    FOR r IN DELETE FROM sys.papeis_emprestados WHERE usuario = session_user RETURNING * LOOP
        EXECUTE format('REVOKE %I FROM %I', r.papel, r.usuario);
    END LOOP;
END
$$;

CREATE FUNCTION sys.papel_nao_fica() RETURNS trigger LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = sys, pg_temp
AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM sys.papeis_emprestados WHERE usuario = NEW.usuario AND papel = NEW.papel) THEN
        RAISE EXCEPTION 'ORA-01031: insufficient privileges (role % lent outside the statement that checks it)',
            NEW.papel;
    END IF;
    RETURN NULL;
END
$$;
CREATE CONSTRAINT TRIGGER papel_so_no_comando AFTER INSERT ON sys.papeis_emprestados
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION sys.papel_nao_fica();

-- What the module calls: the answer checked, the session's role set, the
-- membership given back, all in one statement. Not a security definer (the
-- role cannot be set inside one); every name it uses is qualified.
CREATE FUNCTION sys.habilita_papel(p_papel varchar, p_prova text) RETURNS void LANGUAGE plpgsql
AS $$
BEGIN
    PERFORM pg_catalog.set_config('role', sys.empresta_papel(p_papel, p_prova), false);
    PERFORM sys.devolve_papel();
END
$$;
-- sys.devolve_papel stays PUBLIC: it runs after the role is set, and only takes back.
REVOKE ALL ON FUNCTION sys.verificador_papel(varchar), sys.desafio_papel(varchar), sys.empresta_papel(varchar, text),
    sys.habilita_papel(varchar, text), sys.papel_nao_fica() FROM PUBLIC;
